#include "acquisition/streamer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "device/tq720_usb_control.h"
#include "sim/host_commands.h"
#include "sim_module_fixture.h"

namespace tessera {
namespace {

constexpr int receive_frame_mode_property = 0x20004F02;
constexpr std::uint32_t tq720a_tiny_single = 0x0F02;
constexpr int frame_timeout_ms = 20000;  // real milliseconds: a loaded machine may build frames slowly

struct error_record : tq720_error_details_t {
  error_record() : tq720_error_details_t{1, nullptr} {}
  std::string text() const { return message == nullptr ? "" : message; }
};

// Starts the streamer's stream and reads one part the module delivers.
void expect_a_frame(const streamer& s) {
  ASSERT_EQ(oniStreamStart(s.stream()), ONI_STATUS_OK) << oniGetExtendedError();
  OniStreamHandle streams[] = {s.stream()};
  int ready = -1;
  ASSERT_EQ(oniWaitForAnyStream(streams, 1, &ready, frame_timeout_ms), ONI_STATUS_OK);
  OniFrame* frame = nullptr;
  ASSERT_EQ(oniStreamReadFrame(s.stream(), &frame), ONI_STATUS_OK);
  EXPECT_GT(frame->dataSize, 0);
  oniFrameRelease(frame);
}

class streamer_test : public testing::sim_module_fixture {};

TEST_F(streamer_test, creates_the_stream_of_its_path_asking_for_whole_frames) {
  plug();
  error_record error;
  const auto made = streamer::create(uri_, &error);
  ASSERT_NE(made, nullptr) << error.text();
  EXPECT_EQ(error.code, 0);
  EXPECT_EQ(error.text(), "success");
  ASSERT_NE(made->stream(), nullptr);
  int mode = -1;
  int size = sizeof(mode);
  ASSERT_EQ(oniStreamGetProperty(made->stream(), receive_frame_mode_property, &mode, &size), ONI_STATUS_OK);
  EXPECT_EQ(mode, 3);
}

TEST_F(streamer_test, a_path_without_a_module_fails_to_create) {
  const std::string unplugged = plug("tq720a");
  sim::rack::instance().unplug(unplugged);
  for (const std::string& path : {std::string("sim-module://none/0"), std::string(), unplugged}) {
    error_record error;
    EXPECT_EQ(streamer::create(path, &error), nullptr) << path;
    EXPECT_EQ(error.code, -1) << path;
    EXPECT_EQ(error.text(), "Failed to create") << path;
  }
  EXPECT_EQ(streamer::create("sim-module://none/0", nullptr), nullptr);  // the error record may be left out
}

// The stream must outlive every other handle of its device: the camera's
// control object may close or reopen its own at any time.
TEST_F(streamer_test, stream_delivers_frames_with_no_other_handle_of_its_device_open) {
  plug();
  ASSERT_TRUE(sim::host::start_streaming(*module(), tq720a_tiny_single));
  const auto made = streamer::create(uri_, nullptr);
  ASSERT_NE(made, nullptr);
  expect_a_frame(*made);
}

// Destroyed while its module raises parts into the started stream: the
// stream goes before the device handle, so no part reaches a closed device.
TEST_F(streamer_test, destroys_a_started_stream_while_parts_arrive_and_leaves_other_handles_working) {
  plug();
  tq720_usb_control control(uri_, 2048, module()->sensor_slave(), 0, 64);
  ASSERT_TRUE(sim::host::start_streaming(*module(), tq720a_tiny_single));
  for (int round = 0; round < 3; ++round) {
    const auto made = streamer::create(uri_, nullptr);
    ASSERT_NE(made, nullptr);
    expect_a_frame(*made);
  }
  std::uint32_t value = 0;
  EXPECT_TRUE(control.read_sensor_register_field(0x0100, 0, 31, value));
  const auto again = streamer::create(uri_, nullptr);
  ASSERT_NE(again, nullptr);
  expect_a_frame(*again);
}

// The fixture's clock runs a thousand times faster than real time, which
// does not hasten the module: a part late by far more than the time-out in
// project time, but within it in real time, is still read.
TEST_F(streamer_test, a_part_wait_lasts_its_time_out_in_real_time_on_a_fast_clock) {
  plug();
  sim::frame_faults stalled;
  stalled.stall = true;
  module()->set_frame_faults(stalled);
  ASSERT_TRUE(sim::host::start_streaming(*module(), tq720a_tiny_single));
  const auto made = streamer::create(uri_, nullptr);
  ASSERT_NE(made, nullptr);
  error_record started;
  ASSERT_TRUE(made->start(&started)) << started.text();
  std::thread module_resumes([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    module()->set_frame_faults({});
  });
  std::vector<std::uint8_t> part(1 << 20);
  std::size_t received = 0;
  std::uint64_t timestamp = 0;
  const std::atomic<bool> stopping{false};
  error_record error;
  const bool read = made->read_part(part.data(), part.size(), received, timestamp, 5000, stopping, &error);
  module_resumes.join();
  EXPECT_TRUE(read) << error.code << " " << error.text();
  EXPECT_GT(received, 0u);
}

TEST(stream_error, a_time_out_is_minus_four_and_every_other_failure_minus_one) {
  const std::vector<std::pair<OniStatus, std::int32_t>> rules{
      {ONI_STATUS_TIME_OUT, -4},      {ONI_STATUS_ERROR, -1},         {ONI_STATUS_NOT_IMPLEMENTED, -1},
      {ONI_STATUS_NOT_SUPPORTED, -1}, {ONI_STATUS_BAD_PARAMETER, -1}, {ONI_STATUS_OUT_OF_FLOW, -1},
      {ONI_STATUS_NO_DEVICE, -1}};
  for (const auto& [status, code] : rules) {
    error_record error;
    set_stream_error(&error, status, "Failed to setProperty");
    EXPECT_EQ(error.code, code) << "status " << status;
    EXPECT_EQ(error.text(), "Failed to setProperty") << "status " << status;
  }
  set_stream_error(nullptr, ONI_STATUS_TIME_OUT, "Failed to create");
}

}  // namespace
}  // namespace tessera
