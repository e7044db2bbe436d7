// The video-size probe of both builds.
#include <future>

#include "library_fixture.h"
#include "tq/clock.h"

namespace devpipe_api_test {
namespace {

class probe : public library_test {
 protected:
  void stall_stream() {
    tq::usb::fault stall;
    stall.match.device = path_;
    stall.match.kind = tq::usb::transfer_kind::bulk_in;
    stall.action = tq::usb::fault_action::nak;
    stall.duration = std::chrono::hours(1);
    stall.times = 0;
    tq::usb::sim_bus::instance().faults().add(stall);
  }
  // A probe on another thread that waits for its frame.
  std::future<std::uint32_t> probe_in_background(std::uint32_t timeout_ms) {
    auto running = std::async(std::launch::async, [this, timeout_ms] {
      std::int32_t size[2] = {};
      return dp().get_video_property(0, size, timeout_ms);
    });
    // The probe is running once its own open holds the entry.
    while (dp().get_frame_buffer_size(0) == 0) std::this_thread::yield();
    return running;
  }
};

TEST_P(probe, gives_the_boards_width_and_height) {
  std::int32_t size[2] = {};
  EXPECT_EQ(dp().get_video_property(0, size, 0), 0u);
  EXPECT_EQ(size[0], 64);
  EXPECT_EQ(size[1], 8);
  EXPECT_EQ(dp().get_video_property(0, nullptr, 0), 87u);
  EXPECT_EQ(dp().get_frame_buffer_size(0), 0u);  // closed again
}

// The probe waits on the board, the driver host and the library's threads,
// whose latency a faster project clock does not shorten: its wait lasts at
// least its time in real time.
TEST_P(probe, a_clock_far_faster_than_the_board_still_gets_the_first_frame) {
  tq::clock::scoped_scale flat_out(1e-6);
  std::int32_t size[2] = {};
  EXPECT_EQ(dp().get_video_property(0, size, 0), 0u);
  EXPECT_EQ(size[0], 64);
  EXPECT_EQ(size[1], 8);
}

TEST_P(probe, a_stalled_board_times_out) {
  stall_stream();
  std::int32_t size[2] = {};
  EXPECT_EQ(dp().get_video_property(0, size, 50), 1460u);
}

TEST_P(probe, cancel_ends_it_with_1223_and_a_second_probe_is_refused) {
  stall_stream();
  auto running = probe_in_background(24 * 3600 * 1000u);
  std::int32_t size[2] = {};
  EXPECT_EQ(dp().get_video_property(0, size, 50), 2404u);
  dp().cancel_get_video_property(0);
  EXPECT_EQ(running.get(), 1223u);
}

TEST_P(probe, leaves_the_callers_open_entry_and_capture_running) {
  open_with_pool(3);
  ASSERT_EQ(dp().start_capture(0, sink_frame, &sink_), 0u);
  std::int32_t size[2] = {};
  EXPECT_EQ(dp().get_video_property(0, size, 0), 2404u);
  take_frames(5);
  dp().close(0);
  EXPECT_EQ(released_.buffers.size(), pool_.size());
}

TEST_P(probe, a_bad_header_gives_13_where_the_mpsoc_build_tries_again) {
  board_->break_frames(sim::vkr_frame_fault::bad_header_signature, 1, 3);
  std::int32_t size[2] = {};
  EXPECT_EQ(dp().get_video_property(0, size, 0), GetParam().mpsoc ? 0u : 13u);
}

// Every frame from the first on is broken: the free-running board makes a
// frame for each read of the driver until a cycle's capture stops, as many
// as a loaded host lets it (thousands).
TEST_P(probe, bad_headers_in_every_cycle_give_13) {
  board_->break_frames(sim::vkr_frame_fault::bad_header_signature, 1, std::nullopt);
  std::int32_t size[2] = {};
  EXPECT_EQ(dp().get_video_property(0, size, 0), 13u);
}

INSTANTIATE_TEST_SUITE_P(builds, probe, ::testing::ValuesIn(library_builds()), name_of);

}  // namespace
}  // namespace devpipe_api_test
