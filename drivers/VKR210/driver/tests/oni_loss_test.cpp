// The VKR210 through the real OpenNI2 when things go wrong: board faults
// mid-stream, unplug mid-stream, replug, an icf whose header lies and one
// that fails, and a device closed while its stream runs.

#include <gmock/gmock.h>

#include <chrono>
#include <thread>

#include "oni_fixture.h"
#include "source_paths.h"
#include "tq/clock.h"

namespace vkr::testing {
namespace {

using ::testing::HasSubstr;

using loss_test = oni_fixture;

// Pixels (x, y) of a delivered frame hold consecutive pattern values.
bool rows_follow_the_pattern(const OniFrame& frame, int pixelOffset) {
  const auto* pixels = reinterpret_cast<const std::uint16_t*>(static_cast<const std::uint8_t*>(frame.data) + pixelOffset);
  for (int y = 0; y < frame.height; ++y) {
    const std::uint16_t* row = pixels + static_cast<std::size_t>(y) * frame.width;
    for (int x = 1; x < frame.width; ++x) {
      if (row[x] != static_cast<std::uint16_t>(row[0] + x)) return false;
    }
  }
  return true;
}

std::int32_t colour_order(OniStreamHandle stream) {
  std::int32_t order = -2;
  int size = sizeof(order);
  EXPECT_EQ(oniStreamGetProperty(stream, STREAM_PROPERTY_COLOR_ORDER, &order, &size), ONI_STATUS_OK);
  return order;
}

class board_fault_test : public oni_fixture, public ::testing::WithParamInterface<sim::vkr_frame_fault> {};

TEST_P(board_fault_test, broken_frames_never_reach_openni_and_the_stream_goes_on) {
  ASSERT_NO_FATAL_FAILURE(open_one());
  auto board = boards.back();
  ASSERT_EQ(load_icf("VKR210/VKR210_640x480_GRAY16.icf"), ONI_STATUS_OK) << extended_error();
  ASSERT_NO_FATAL_FAILURE(create_stream());
  ASSERT_EQ(set_receive_mode(2), ONI_STATUS_OK);
  ASSERT_EQ(oniStreamStart(stream), ONI_STATUS_OK) << extended_error();
  board->break_frame(GetParam(), 3);
  for (int i = 0; i < 12; ++i) {
    OniFrame* frame = read_frame();
    ASSERT_NE(frame, nullptr) << "frame " << i;
    EXPECT_EQ(frame->width, 640);
    EXPECT_EQ(frame->height, 480);
    EXPECT_TRUE(rows_follow_the_pattern(*frame, 12)) << "frame " << i;
    oniFrameRelease(frame);
  }
  oniStreamStop(stream);
}

INSTANTIATE_TEST_SUITE_P(faults, board_fault_test,
                         ::testing::Values(sim::vkr_frame_fault::bad_header_signature,
                                           sim::vkr_frame_fault::bad_footer_signature,
                                           sim::vkr_frame_fault::truncated, sim::vkr_frame_fault::declared_size));

TEST_F(loss_test, unplug_mid_stream_ends_the_frames_and_close_returns_then_a_replug_opens_again) {
  ASSERT_NO_FATAL_FAILURE(open_one());
  stream_unplug_and_replug("VKR210/VKR210_640x480_GRAY16.icf");
}

TEST_F(loss_test, an_icf_whose_header_lies_streams_at_the_probed_size) {
  ASSERT_NO_FATAL_FAILURE(open_one());
  ASSERT_EQ(load_icf((std::string(TQ_TEST_FIXTURES) + "/lying_size.icf").c_str()), ONI_STATUS_OK) << extended_error();
  ASSERT_NO_FATAL_FAILURE(create_stream());
  ASSERT_EQ(set_receive_mode(1), ONI_STATUS_OK);
  ASSERT_EQ(oniStreamStart(stream), ONI_STATUS_OK) << extended_error();
  OniFrame* frame = read_frame();
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(frame->width, 640);
  EXPECT_EQ(frame->height, 480);
  EXPECT_TRUE(rows_follow_the_pattern(*frame, 0));
  oniFrameRelease(frame);
  oniStreamStop(stream);
}

TEST_F(loss_test, a_failing_icf_keeps_the_previous_record) {
  ASSERT_NO_FATAL_FAILURE(open_one());
  ASSERT_NO_FATAL_FAILURE(create_stream());
  ASSERT_EQ(load_icf("VKR210/VKR210_HeaderKind1.icf"), ONI_STATUS_OK) << extended_error();
  EXPECT_EQ(colour_order(stream), 1);
  const std::string failing = std::string(TQ_TEST_FIXTURES) + "/failing.icf";
  EXPECT_EQ(load_icf(failing.c_str()), ONI_STATUS_ERROR);
  EXPECT_THAT(extended_error(), HasSubstr("Vkr210Device: Couldn't load icf '" + failing + "'\n"));
  EXPECT_EQ(colour_order(stream), 1);
}

// OpenNI2 closes the device without destroying the stream first and stops
// the stream later, at its destruction.
TEST_F(loss_test, a_device_closed_while_its_stream_runs_stops_it_first) {
  ASSERT_NO_FATAL_FAILURE(open_one());
  ASSERT_NO_FATAL_FAILURE(stream_first_frame());
  oniDeviceClose(device);
  device = nullptr;
  oniStreamDestroy(stream);
  stream = nullptr;
}

TEST_F(loss_test, timestamps_start_at_zero_and_grow_across_stop_and_start) {
  ASSERT_NO_FATAL_FAILURE(open_one());
  ASSERT_EQ(load_icf("VKR210/VKR210_640x480_GRAY16.icf"), ONI_STATUS_OK) << extended_error();
  ASSERT_NO_FATAL_FAILURE(create_stream());
  std::uint64_t last = 0;
  const auto started = tq::clock::now();
  for (int round = 0; round < 2; ++round) {
    ASSERT_EQ(oniStreamStart(stream), ONI_STATUS_OK) << extended_error();
    for (int i = 0; i < 3; ++i) {
      OniFrame* frame = read_frame();
      ASSERT_NE(frame, nullptr);
      if (round == 0 && i == 0) {
        // Zero for the stream's first frame. OpenNI2 keeps only the newest
        // frame, so a reader slower than the board may meet a later one
        // first: its time counts from the first, made after the start.
        const auto since_start = std::chrono::duration_cast<std::chrono::microseconds>(tq::clock::now() - started);
        EXPECT_LE(frame->timestamp, static_cast<std::uint64_t>(since_start.count()));
      } else {
        EXPECT_GT(frame->timestamp, last);
      }
      last = frame->timestamp;
      oniFrameRelease(frame);
    }
    oniStreamStop(stream);
  }
}

}  // namespace
}  // namespace vkr::testing
