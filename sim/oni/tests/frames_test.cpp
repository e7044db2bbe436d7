// Frames through the real libOpenNI2: a started stream raises every part
// its module delivers while the sensor streams, and nothing otherwise.
#include <OniCAPI.h>
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "plugin_fixture.h"
#include "sim/host_commands.h"
#include "sim/mode_table.h"
#include "sim/rack.h"
#include "tq/clock.h"

namespace {

constexpr std::uint32_t tq720a_vga_single = 0x0F01;
constexpr std::uint32_t tq720a_tiny_single = 0x0F02;  // far smaller parts than the family's largest
constexpr std::uint32_t tq280_qvga_single = 0xEE01;

// Real milliseconds. A frame may take long to build on a loaded machine; a
// quiet stream is judged over many simulated periods (the clock runs 100
// times faster than real time in these tests).
constexpr int frame_timeout_ms = 20000;
constexpr int quiet_timeout_ms = 200;
// The latest frame, which OpenNI2 holds until it is read.
constexpr std::uint32_t unread = 1;

std::uint64_t checksum(const void* data, std::size_t size) {
  std::uint64_t hash = 0xCBF29CE484222325u;  // FNV-1a
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  for (std::size_t i = 0; i < size; ++i) hash = (hash ^ bytes[i]) * 0x100000001B3u;
  return hash;
}

struct received_frame {
  int data_size;
  std::uint64_t timestamp;
  int frame_index;
  int width, height, stride;
  OniSensorType sensor;
  OniVideoMode mode;
  std::uint64_t sum;
};

// The checksums of the parts a module delivers, by timestamp.
class part_log {
 public:
  explicit part_log(sim::module& m) : module_(m) {
    id_ = module_.add_frame_listener([this](const sim::frame_part& part) {
      {
        std::lock_guard lock(mutex_);
        sums_[part.timestamp_us] = checksum(part.bytes.data(), part.bytes.size());
      }
      logged_.notify_all();
    });
  }
  ~part_log() { module_.remove_frame_listener(id_); }
  part_log(const part_log&) = delete;
  part_log& operator=(const part_log&) = delete;

  std::optional<std::uint64_t> sum_at(std::uint64_t timestamp) {
    std::unique_lock lock(mutex_);
    if (!logged_.wait_for(lock, std::chrono::milliseconds(frame_timeout_ms),
                          [&] { return sums_.count(timestamp) != 0; })) {
      return std::nullopt;
    }
    return sums_[timestamp];
  }

 private:
  sim::module& module_;
  std::uint64_t id_ = 0;
  std::mutex mutex_;
  std::condition_variable logged_;
  std::map<std::uint64_t, std::uint64_t> sums_;
};

class frames_test : public sim::oni::testing::plugin_fixture {
 protected:
  void TearDown() override {
    for (auto* stream : streams_) oniStreamDestroy(stream);
    plugin_fixture::TearDown();
  }

  std::shared_ptr<sim::module> module(const std::string& uri) { return sim::rack::instance().find(uri); }

  OniStreamHandle create_stream(OniDeviceHandle on) {
    OniStreamHandle stream = nullptr;
    EXPECT_EQ(oniDeviceCreateStream(on, ONI_SENSOR_COLOR, &stream), ONI_STATUS_OK);
    if (stream != nullptr) streams_.push_back(stream);
    return stream;
  }
  OniStreamHandle started_stream(OniDeviceHandle on) {
    auto* stream = create_stream(on);
    EXPECT_EQ(oniStreamStart(stream), ONI_STATUS_OK);
    return stream;
  }
  void destroy(OniStreamHandle stream) {
    std::erase(streams_, stream);
    oniStreamDestroy(stream);
  }

  static std::optional<received_frame> next_frame(OniStreamHandle stream) {
    int ready = -1;
    if (oniWaitForAnyStream(&stream, 1, &ready, frame_timeout_ms) != ONI_STATUS_OK) return std::nullopt;
    OniFrame* frame = nullptr;
    if (oniStreamReadFrame(stream, &frame) != ONI_STATUS_OK) return std::nullopt;
    received_frame copy{frame->dataSize, frame->timestamp, frame->frameIndex, frame->width, frame->height,
                        frame->stride, frame->sensorType, frame->videoMode,
                        checksum(frame->data, static_cast<std::size_t>(frame->dataSize))};
    oniFrameRelease(frame);
    return copy;
  }

  // At most `still_due` frames arrive (say the one OpenNI2 holds unread and
  // the parts being delivered when streaming ended); then nothing does.
  static ::testing::AssertionResult falls_quiet(OniStreamHandle stream, std::uint32_t still_due) {
    for (std::uint32_t drained = 0; drained <= still_due; ++drained) {
      int ready = -1;
      const auto status = oniWaitForAnyStream(&stream, 1, &ready, quiet_timeout_ms);
      if (status == ONI_STATUS_TIME_OUT) return ::testing::AssertionSuccess();
      if (status != ONI_STATUS_OK) return ::testing::AssertionFailure() << "the wait answered " << status;
      OniFrame* frame = nullptr;
      if (oniStreamReadFrame(stream, &frame) == ONI_STATUS_OK) oniFrameRelease(frame);
    }
    return ::testing::AssertionFailure() << "frames still arrive after " << still_due;
  }

  tq::clock::scoped_scale fast_{0.01};
  std::vector<OniStreamHandle> streams_;
};

TEST_F(frames_test, parts_arrive_while_the_sensor_streams_at_the_modes_period) {
  open(tq720a);
  auto m = module(tq720a);
  const auto* mode = sim::find_mode("tq720a", tq720a_vga_single);
  ASSERT_NE(mode, nullptr);
  part_log log(*m);
  auto* stream = started_stream(device);
  EXPECT_TRUE(falls_quiet(stream, 0)) << "nothing before the sensor streams";

  ASSERT_TRUE(sim::host::start_streaming(*m, tq720a_vga_single));
  std::vector<received_frame> frames;
  for (int i = 0; i < 6; ++i) {
    const auto frame = next_frame(stream);
    ASSERT_TRUE(frame.has_value()) << "frame " << i;
    frames.push_back(*frame);
  }
  for (const auto& frame : frames) {
    EXPECT_EQ(frame.data_size, static_cast<int>(mode->part_bytes()));
    EXPECT_EQ(frame.sensor, ONI_SENSOR_COLOR);
    EXPECT_EQ((std::array{frame.width, frame.height, frame.stride}), (std::array{640, 480, 1280}));
    EXPECT_EQ((std::array{frame.mode.resolutionX, frame.mode.resolutionY, frame.mode.fps}),
              (std::array{640, 480, 30}));
    EXPECT_EQ(frame.mode.pixelFormat, ONI_PIXEL_FORMAT_GRAY16);
    EXPECT_EQ(log.sum_at(frame.timestamp), frame.sum) << "the module's bytes at " << frame.timestamp;
  }
  // Reading may skip parts; the index and the simulated time still advance
  // together, one mode period per frame.
  const double part_period_us = 1e6 / mode->frame_rate / mode->parts_per_frame();
  for (std::size_t i = 1; i < frames.size(); ++i) {
    const auto parts = frames[i].frame_index - frames[i - 1].frame_index;
    ASSERT_GT(parts, 0) << "frame " << i;
    const auto elapsed_us = static_cast<double>(frames[i].timestamp - frames[i - 1].timestamp);
    EXPECT_NEAR(elapsed_us, parts * part_period_us, parts * 1.0) << "frame " << i;
  }

  ASSERT_TRUE(sim::host::stop_streaming(*m));
  EXPECT_TRUE(falls_quiet(stream, unread + mode->parts_per_frame()));
}

// Stopping, destroying or closing one consumer leaves the module streaming
// for the others; a restarted stream counts on.
TEST_F(frames_test, consumers_come_and_go_while_the_module_streams) {
  open(tq720a);
  auto m = module(tq720a);
  ASSERT_TRUE(sim::host::start_streaming(*m, tq720a_vga_single));
  auto* stream = started_stream(device);
  const auto first = next_frame(stream);
  ASSERT_TRUE(first.has_value());

  oniStreamStop(stream);
  EXPECT_TRUE(falls_quiet(stream, 0)) << "OpenNI2 drops the unread frame of a stopped stream";
  EXPECT_TRUE(m->streaming());
  ASSERT_EQ(oniStreamStart(stream), ONI_STATUS_OK);
  const auto again = next_frame(stream);
  ASSERT_TRUE(again.has_value());
  EXPECT_GT(again->frame_index, first->frame_index);
  EXPECT_GT(again->timestamp, first->timestamp);

  OniDeviceHandle second = nullptr;
  ASSERT_EQ(oniDeviceOpen(tq720a.c_str(), &second), ONI_STATUS_OK);
  auto* other = started_stream(second);
  ASSERT_TRUE(next_frame(other).has_value());
  destroy(other);
  oniDeviceClose(second);
  EXPECT_TRUE(next_frame(stream).has_value());
  EXPECT_TRUE(m->streaming());
}

TEST_F(frames_test, unplugging_mid_stream_ends_the_frames_and_a_restart_fails) {
  open(tq720a);
  auto m = module(tq720a);
  const auto* mode = sim::find_mode("tq720a", tq720a_vga_single);
  ASSERT_NE(mode, nullptr);
  ASSERT_TRUE(sim::host::start_streaming(*m, tq720a_vga_single));
  auto* stream = started_stream(device);
  ASSERT_TRUE(next_frame(stream).has_value());

  sim::rack::instance().unplug(tq720a);
  EXPECT_TRUE(falls_quiet(stream, unread + mode->parts_per_frame()));
  oniStreamStop(stream);
  EXPECT_NE(oniStreamStart(stream), ONI_STATUS_OK);
}

// OpenNI2 allocates every frame buffer of a stream at the size the driver
// requires; a caller's allocator sees that size.
TEST_F(frames_test, frame_buffers_hold_the_largest_part_of_the_family) {
  struct allocations {
    std::mutex mutex;
    std::vector<int> sizes;
  };
  const auto allocate = [](int size, void* cookie) -> void* {
    auto* seen = static_cast<allocations*>(cookie);
    std::lock_guard lock(seen->mutex);
    seen->sizes.push_back(size);
    return std::malloc(static_cast<std::size_t>(size));
  };
  const auto release = [](void* data, void*) { std::free(data); };

  const struct {
    const char* family;
    std::uint32_t uid;
  } cases[] = {{"tq720a", tq720a_vga_single}, {"tq720a", tq720a_tiny_single}, {"tq280", tq280_qvga_single}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.uid);
    const auto& uri = std::string(c.family) == "tq720a" ? tq720a : tq280;
    OniDeviceHandle handle = nullptr;
    ASSERT_EQ(oniDeviceOpen(uri.c_str(), &handle), ONI_STATUS_OK);
    const std::unique_ptr<_OniDevice, decltype(&oniDeviceClose)> open_device(handle, oniDeviceClose);
    allocations seen;
    OniStreamHandle created = nullptr;
    ASSERT_EQ(oniDeviceCreateStream(handle, ONI_SENSOR_COLOR, &created), ONI_STATUS_OK);
    // Destroyed before `seen`, whatever fails.
    const std::unique_ptr<_OniStream, decltype(&oniStreamDestroy)> stream(created, oniStreamDestroy);
    ASSERT_EQ(oniStreamSetFrameBuffersAllocator(stream.get(), allocate, release, &seen), ONI_STATUS_OK);
    ASSERT_EQ(oniStreamStart(stream.get()), ONI_STATUS_OK);
    ASSERT_TRUE(sim::host::start_streaming(*module(uri), c.uid));
    const auto frame = next_frame(stream.get());
    // The next case's stream must not take a part of this mode.
    ASSERT_TRUE(sim::host::stop_streaming(*module(uri)));
    ASSERT_TRUE(frame.has_value());
    oniStreamStop(stream.get());

    const auto largest = static_cast<int>(sim::largest_part_bytes(c.family));
    EXPECT_EQ(frame->data_size, static_cast<int>(sim::find_mode(c.family, c.uid)->part_bytes()));
    EXPECT_LE(frame->data_size, largest);
    ASSERT_FALSE(seen.sizes.empty());
    for (const auto size : seen.sizes) EXPECT_EQ(size, largest);
  }
}

// Stops, destroys and closes racing the generator's deliveries: none may
// hang (a stop waits for a part being raised) or touch a destroyed stream.
TEST_F(frames_test, consumers_leave_while_parts_are_raised) {
  tq::clock::scoped_scale flat_out(1e-6);
  auto m = module(tq720a);
  ASSERT_TRUE(sim::host::start_streaming(*m, tq720a_vga_single));
  for (int round = 0; round < 20; ++round) {
    OniDeviceHandle handle = nullptr;
    ASSERT_EQ(oniDeviceOpen(tq720a.c_str(), &handle), ONI_STATUS_OK);
    auto* kept = started_stream(handle);
    auto* left = started_stream(handle);
    ASSERT_TRUE(next_frame(left).has_value());
    if (round % 2 == 0) oniStreamStop(left);
    destroy(left);
    if (round % 4 == 0) oniStreamStop(kept);
    destroy(kept);
    oniDeviceClose(handle);
  }
  // Left started, undestroyed and open when OpenNI2 shuts down, which stops
  // and destroys the stream before it closes the device.
  OniDeviceHandle left_open = nullptr;
  ASSERT_EQ(oniDeviceOpen(tq720a.c_str(), &left_open), ONI_STATUS_OK);
  OniStreamHandle running = nullptr;
  ASSERT_EQ(oniDeviceCreateStream(left_open, ONI_SENSOR_COLOR, &running), ONI_STATUS_OK);
  ASSERT_EQ(oniStreamStart(running), ONI_STATUS_OK);
  ASSERT_TRUE(next_frame(running).has_value());
  // OpenNI2 stops the stream while it holds the lock that raising a frame
  // takes, so a part being raised then could never end and the stop waiting
  // for it would hang. The module stops first; a listener taken out again
  // waits for the delivery in progress, and none begins after the stop.
  ASSERT_TRUE(sim::host::stop_streaming(*m));
  m->remove_frame_listener(m->add_frame_listener([](const sim::frame_part&) {}));
  oniShutdown();
  ASSERT_EQ(oniInitialize(ONI_API_VERSION), ONI_STATUS_OK);
}

}  // namespace
