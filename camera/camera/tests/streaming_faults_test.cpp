// Faults the simulated module injects into a running stream, seen through
// the C entries: the fatal ones end with their code and text and latch, the
// others log their line and frames go on.
#include <gmock/gmock.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "streaming_fixture.h"
#include "tessera/testing/log_capture.h"
#include "tq/clock.h"

namespace tessera {
namespace {

using namespace testing::streaming_modes;
using testing::error_record;
using testing::frame_timeout_ms;
using namespace std::chrono_literals;

constexpr std::uint32_t tq280_qvga = 0xEE01;
constexpr std::uint32_t tq280_slave = 0xEE02;
constexpr std::uint32_t tq590_qvga = 0x5901;
constexpr std::uint32_t tq590_four_parts = tq590_qvga;  // one part per component

class streaming_faults : public testing::streaming_fixture {
 protected:
  // Reads frames until a call fails; its answer lands in `error`.
  static void read_until_failure(tq720_handle* handle, error_record& error) {
    const tq720_frame_t* frame = nullptr;
    while (tq720_get_last_frame(handle, &frame, frame_timeout_ms, &error)) {
    }
  }
  static const tq720_frame_t* next_frame(tq720_handle* handle) {
    const tq720_frame_t* frame = nullptr;
    error_record error;
    EXPECT_TRUE(tq720_get_last_frame(handle, &frame, frame_timeout_ms, &error)) << error.text();
    return frame;
  }
  // Frame ids of `count` frames in a row.
  static std::vector<std::uint32_t> frame_ids(tq720_handle* handle, int count) {
    std::vector<std::uint32_t> ids;
    for (int i = 0; i < count; ++i) {
      const tq720_frame_t* frame = next_frame(handle);
      if (frame == nullptr) break;
      ids.push_back(frame->frame_id);
    }
    return ids;
  }
  static bool logged_starting(const testing::log_capture& capture, spdlog::level::level_enum level,
                              std::string_view prefix) {
    const auto messages = capture.messages();
    return std::any_of(messages.begin(), messages.end(), [&](const testing::captured_message& m) {
      return m.level == level && m.text.starts_with(prefix);
    });
  }
  static void wait_for_line(const testing::log_capture& capture, std::string_view prefix) {
    while (!logged_starting(capture, spdlog::level::err, prefix)) tq::clock::sleep_for(1ms);
  }
  static bool powered_down_since_clear(sim::module& m) {
    const auto writes = m.journal().writes_to(sim::bridge::power_register);
    return !writes.empty() && !m.sensor_enabled();
  }
};

// Both modules stall at once: each part time-out lasts its time in real
// time too, and the two waits need not add up.
TEST_F(streaming_faults, a_stall_ends_after_the_part_time_out_with_an_emergency_power_down) {
  struct stall_case {
    const char* family;
    std::uint32_t uid;
    std::chrono::seconds part_timeout;
  };
  struct stalled_camera {
    stall_case c;
    tq720_handle* handle = nullptr;
    sim::module* module = nullptr;
    error_record error;
    tq::clock::duration waited{};
  };
  std::vector<stalled_camera> cameras;
  for (const stall_case& c : {stall_case{"tq720a", qvga_single, 10s}, stall_case{"tq280", tq280_slave, 30s}}) {
    cameras.emplace_back().c = c;
  }
  const testing::log_capture capture;
  for (stalled_camera& camera : cameras) {
    camera.handle = streaming_camera(camera.c.family, camera.c.uid);
    ASSERT_NE(camera.handle, nullptr) << camera.c.family;
    camera.module = &last_module();
    ASSERT_NE(next_frame(camera.handle), nullptr) << camera.c.family;
  }
  sim::frame_faults stall;
  stall.stall = true;
  std::vector<std::thread> readers;
  for (stalled_camera& camera : cameras) {
    camera.module->journal().clear();
    const auto stalled_at = tq::clock::now();
    camera.module->set_frame_faults(stall);
    readers.emplace_back([&camera, stalled_at] {
      read_until_failure(camera.handle, camera.error);
      camera.waited = tq::clock::now() - stalled_at;
    });
  }
  for (std::thread& reader : readers) reader.join();
  for (const stalled_camera& camera : cameras) {
    SCOPED_TRACE(camera.c.family);
    expect_answer(camera.error, -7, "hardware is unresponsive");
    // The reader's wait began with the last part, at most a frame before the stall.
    EXPECT_GE(camera.waited, camera.c.part_timeout - 100ms);
    EXPECT_TRUE(powered_down_since_clear(*camera.module));
    const tq720_frame_t* frame = nullptr;
    error_record error;
    EXPECT_FALSE(tq720_get_last_frame(camera.handle, &frame, -1, &error));
    expect_answer(error, -7, "hardware is unresponsive");
    destroy(camera.handle);
  }
  const auto messages = capture.messages();
  EXPECT_EQ(std::count(messages.begin(), messages.end(),
                       testing::captured_message{spdlog::level::warn, "Emergency shutdown is called"}),
            2);
}

TEST_F(streaming_faults, overheating_ends_the_stream_and_every_later_call_answers_at_once) {
  auto* handle = streaming_camera("tq720a", qvga_single);
  ASSERT_NE(handle, nullptr);
  sim::frame_faults hot;
  hot.laser_temperature = 150.0;
  last_module().set_frame_faults(hot);
  error_record error;
  read_until_failure(handle, error);
  expect_answer(error, -5, "Device is overheating -- shutting down the device.");
  const tq720_frame_t* frame = nullptr;
  EXPECT_FALSE(tq720_get_last_frame(handle, &frame, -1, &error));
  expect_answer(error, -5, "Device is overheating -- shutting down the device.");
  // The stop answers the latched failure.
  EXPECT_FALSE(tq720_stop(handle, &error));
  expect_answer(error, -5, "Device is overheating -- shutting down the device.");
  EXPECT_FALSE(last_module().sensor_enabled());
}

// The library powered the module down on its own and no frame call heard of
// it before the stop: the stop leaves the module as the library left it and
// answers the failure, every frame call answers it too, until the camera is
// destroyed; a camera made again on the module streams. The faults are set
// before the start, so the first part ends the stream (a stall once the part
// time-out has passed in real time).
TEST_F(streaming_faults, a_camera_whose_module_the_library_shut_down_answers_its_failure_until_destroyed) {
  struct shutdown_case {
    const char* name;
    sim::frame_faults fault;
    std::int32_t code;
    std::string text;
  };
  sim::frame_faults stall, hot;
  stall.stall = true;
  hot.laser_temperature = 150.0;
  const std::vector<shutdown_case> cases{
      {"stall", stall, -7, "hardware is unresponsive"},
      {"overheating", hot, -5, "Device is overheating -- shutting down the device."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const testing::log_capture capture;
    auto* handle = idle_camera("tq720a", qvga_single);
    ASSERT_NE(handle, nullptr);
    const std::string uri = last_uri();
    last_module().set_frame_faults(c.fault);
    error_record error;
    ASSERT_TRUE(tq720_start(handle, &error)) << error.text();
    ASSERT_TRUE(capture.wait_for(spdlog::level::warn, "Emergency shutdown is called"));
    EXPECT_FALSE(tq720_stop(handle, &error));
    expect_answer(error, c.code, c.text);
    EXPECT_FALSE(last_module().sensor_enabled());
    const tq720_frame_t* frame = nullptr;
    EXPECT_FALSE(tq720_get_last_frame(handle, &frame, -1, &error));
    expect_answer(error, c.code, c.text);
    EXPECT_FALSE(tq720_start(handle, &error));
    expect_answer(error, -1, "device is already streaming");
    EXPECT_FALSE(tq720_stop(handle, &error));
    expect_answer(error, c.code, c.text);
    destroy(handle);

    last_module().set_frame_faults({});
    handle = create_on(uri);
    ASSERT_NE(handle, nullptr);
    ASSERT_TRUE(tq720_set_property(handle, 8, 0, &error)) << error.text();
    ASSERT_TRUE(tq720_set_configuration_uid(handle, qvga_single, &error)) << error.text();
    ASSERT_TRUE(tq720_start(handle, &error)) << error.text();
    EXPECT_NE(next_frame(handle), nullptr);
    destroy(handle);
  }
}

// A fault that lasts a while, then goes: its line is logged and frames come
// on (the newest complete one each time, so ids may skip). Real time keeps
// the reader in pace, so no part is lost to it.
TEST_F(streaming_faults, passing_faults_log_their_line_and_frames_go_on) {
  struct passing_case {
    const char* name;
    sim::frame_faults fault;
    std::string line;
  };
  sim::frame_faults dropped, short_part;
  dropped.dropped_part = 1;
  short_part.short_part = 0;
  const std::vector<passing_case> cases{
      {"dropped part", dropped, "Missing a part of the frame: current_index=2, expected_index=1"},
      {"short part", short_part, "[data_collector::get_last_frame] Frame Size error bytes_received : "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const testing::log_capture capture;
    auto* handle = streaming_camera("tq590a", tq590_four_parts);
    ASSERT_NE(handle, nullptr);
    {
      const tq::clock::scoped_scale keeping_pace(1.0);
      ASSERT_NE(next_frame(handle), nullptr);
      last_module().set_frame_faults(c.fault);
      wait_for_line(capture, c.line);
      last_module().set_frame_faults({});
      const auto ids = frame_ids(handle, 4);
      ASSERT_EQ(ids.size(), 4u);
      EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));
    }
    destroy(handle);
  }
}

TEST_F(streaming_faults, a_counter_jump_is_a_warning_for_tq720_and_an_error_for_the_others) {
  struct jump_case {
    const char* family;
    std::uint32_t uid;
    spdlog::level::level_enum level;
  };
  const std::vector<jump_case> cases{{"tq720a", qvga_single, spdlog::level::warn},
                                     {"tq280", tq280_qvga, spdlog::level::err},
                                     {"tq590a", tq590_qvga, spdlog::level::err}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.family);
    const testing::log_capture capture;
    auto* handle = streaming_camera(c.family, c.uid);
    ASSERT_NE(handle, nullptr);
    {
      // Real time, so that the reader keeps pace and only the injected jump is logged.
      const tq::clock::scoped_scale keeping_pace(1.0);
      ASSERT_NE(next_frame(handle), nullptr);
      sim::frame_faults jump;
      jump.counter_jump = 5;
      last_module().set_frame_faults(jump);
      while (!logged_starting(capture, c.level, "frame-id is not continuous [prev ")) {
        ASSERT_NE(next_frame(handle), nullptr);
      }
      EXPECT_EQ(frame_ids(handle, 3).size(), 3u);
    }
    destroy(handle);
  }
}

TEST_F(streaming_faults, frames_of_a_foreign_uid_are_refused_unless_the_uid_check_is_off) {
  sim::frame_faults foreign;
  foreign.foreign_uid = true;
  {
    const testing::log_capture capture;
    auto* handle = streaming_camera("tq720a", qvga_single);
    ASSERT_NE(handle, nullptr);
    ASSERT_NE(next_frame(handle), nullptr);
    last_module().set_frame_faults(foreign);
    wait_for_line(capture, "meta uid is different from expected uid : [meta uid ");
    const tq720_frame_t* frame = nullptr;
    error_record error;
    // A frame completed before the fault may still come first.
    while (tq720_get_last_frame(handle, &frame, 100, &error)) {
    }
    expect_answer(error, -4, "A timeout occured");
    destroy(handle);
  }
  auto* unchecked = idle_camera("tq720a", qvga_single);
  ASSERT_NE(unchecked, nullptr);
  error_record error;
  ASSERT_TRUE(tq720_set_property(unchecked, 104, 0, &error)) << error.text();
  last_module().set_frame_faults(foreign);
  ASSERT_TRUE(tq720_start(unchecked, &error)) << error.text();
  const tq720_frame_t* accepted = next_frame(unchecked);
  ASSERT_NE(accepted, nullptr);
  EXPECT_EQ(accepted->configuration->uid, qvga_single);
}

TEST_F(streaming_faults, parts_with_corrupt_meta_rows_are_skipped) {
  const testing::log_capture capture;
  auto* handle = streaming_camera("tq720a", qvga_single);
  ASSERT_NE(handle, nullptr);
  ASSERT_NE(next_frame(handle), nullptr);
  sim::frame_faults corrupt;
  corrupt.corrupt_meta = true;
  last_module().set_frame_faults(corrupt);
  wait_for_line(capture, "*** METADATA: invalid magic bytes");
  const tq720_frame_t* frame = nullptr;
  error_record error;
  while (tq720_get_last_frame(handle, &frame, 100, &error)) {
  }
  expect_answer(error, -4, "A timeout occured");
  last_module().set_frame_faults({});
  EXPECT_NE(next_frame(handle), nullptr);
}

}  // namespace
}  // namespace tessera
