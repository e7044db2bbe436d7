// Capture through the whole path in both builds: board, driver, driver host,
// client library, caller buffers.
#include <sys/mman.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <system_error>

#include "failing_allocation.h"
#include "library_fixture.h"
#include "tq/clock.h"
#include "tq/driverhost/host.h"

namespace devpipe_api_test {
namespace {

using streaming = library_test;

// Ends a child of a death test without its destructors: it removes its
// staged copy of the library itself; the copy stays loaded (its threads may
// run) and mapped until the exit.
[[noreturn]] void end_child(const staged_library& library, int code) {
  std::error_code ignored;
  std::filesystem::remove_all(library.folder(), ignored);
  std::_Exit(code);
}

void expect_distinct(const std::vector<std::uint32_t>& numbers) {
  const std::set<std::uint32_t> unique(numbers.begin(), numbers.end());
  EXPECT_EQ(unique.size(), numbers.size());
}

TEST_P(streaming, delivers_the_boards_frames_and_returns_every_buffer_once_at_close) {
  open_with_pool(4);
  ASSERT_EQ(dp().start_capture(0, sink_frame, &sink_), 0u);
  EXPECT_EQ(dp().start_capture(0, sink_frame, &sink_), 170u);
  expect_distinct(take_frames(20));
  EXPECT_EQ(dp().stop_capture(0), 0u);
  EXPECT_EQ(dp().get_frame_data(0, nullptr, nullptr), 21u);
  EXPECT_EQ(dp().stop_capture(0), 0u);  // not capturing: no traffic

  // The same pool again, no new posts.
  sink_.results.clear();
  ASSERT_EQ(dp().start_capture(0, sink_frame, &sink_), 0u);
  expect_distinct(take_frames(10));
  dp().close(0);
  std::set<void*> unique(released_.buffers.begin(), released_.buffers.end());
  EXPECT_EQ(released_.calls, 1);
  EXPECT_EQ(released_.buffers.size(), pool_.size());
  EXPECT_EQ(unique.size(), pool_.size());
}

TEST_P(streaming, recycles_damaged_frames_without_a_callback) {
  open_with_pool(3);
  const sim::vkr_frame_fault faults[] = {sim::vkr_frame_fault::bad_header_signature,
                                         sim::vkr_frame_fault::bad_footer_signature,
                                         sim::vkr_frame_fault::footer_number, sim::vkr_frame_fault::truncated};
  // A header that lies about the size of a frame filling the buffer passes:
  // such a frame is checked with the entry's own frame size.
  std::uint64_t k = 2;
  for (auto fault : faults) board_->break_frame(fault, k++);
  ASSERT_EQ(dp().start_capture(0, sink_frame, &sink_), 0u);
  // take_frames fails on any nonzero result and checks every pixel.
  expect_distinct(take_frames(20));
  dp().close(0);
  EXPECT_EQ(released_.buffers.size(), pool_.size());
}

TEST_P(streaming, survives_short_bulk_transfers) {
  open_with_pool(3);
  tq::usb::fault f;
  f.match.device = path_;
  f.match.kind = tq::usb::transfer_kind::bulk_in;
  f.match.position = 3;
  f.action = tq::usb::fault_action::short_transfer;
  f.short_length = 100;
  f.times = 2;
  tq::usb::sim_bus::instance().faults().add(f);
  ASSERT_EQ(dp().start_capture(0, sink_frame, &sink_), 0u);
  expect_distinct(take_frames(15));
  dp().close(0);
  EXPECT_EQ(released_.buffers.size(), pool_.size());
}

TEST_P(streaming, reports_an_unplug_once_and_closes_the_lost_entry) {
  open_with_pool(3);
  ASSERT_EQ(dp().start_capture(0, sink_frame, &sink_), 0u);
  take_frames(3);
  devpipe_test::unplug_and_wait(path_, devpipe_test::driver_builds()[GetParam().driver].guid);
  tq::driverhost::wait_for_device(path_, false);
  path_.clear();
  // The capture reports the loss to frame_cb on its own: a caller that
  // only waits for its callback learns of it without another call.
  std::optional<std::uint32_t> loss;
  while ((loss = sink_.next()) && *loss == 0) {
  }
  ASSERT_TRUE(loss) << "no frame_cb call for the unplug";
  EXPECT_TRUE(*loss == 22 || *loss == 1167) << *loss;
  // Operations meet the loss too; the one after that closes the lost
  // entry.
  std::vector<std::uint8_t> spare(pool_[0].size());
  std::uint32_t result = 0;
  for (int attempt = 0; attempt < 3 && result != 4319; ++attempt) {
    result = dp().put_frame_buffer(0, spare.data());
    EXPECT_TRUE(result == 0 || result == 21 || result == 22 || result == 1167 || result == 4319) << result;
  }
  EXPECT_EQ(result, 4319u);
  EXPECT_EQ(released_.calls, 1);
  for (auto& buffer : pool_) {
    EXPECT_EQ(std::count(released_.buffers.begin(), released_.buffers.end(), buffer.data()), 1);
  }
  std::lock_guard lock(sink_.mutex);
  EXPECT_EQ(std::count_if(sink_.results.begin(), sink_.results.end(), [](std::uint32_t r) { return r != 0; }), 0);
}

TEST_P(streaming, refused_start_gives_1117_and_a_later_start_works) {
  open_with_pool(2);
  board_->fail_request(DEVPIPE_REQUEST_START, tq::usb::fault_action::fail);
  EXPECT_EQ(dp().start_capture(0, sink_frame, &sink_), 1117u);
  ASSERT_EQ(dp().start_capture(0, sink_frame, &sink_), 0u);
  take_frames(3);
  dp().close(0);
}

TEST_P(streaming, a_stalled_stream_whose_stop_times_out_ends_the_capture) {
  open_with_pool(2);
  ASSERT_EQ(dp().start_capture(0, sink_frame, &sink_), 0u);
  take_frames(2);
  tq::usb::fault stall;
  stall.match.device = path_;
  stall.match.kind = tq::usb::transfer_kind::bulk_in;
  stall.action = tq::usb::fault_action::nak;
  stall.duration = std::chrono::hours(1);
  stall.times = 0;
  tq::usb::sim_bus::instance().faults().add(stall);
  // Both the request and its retry time out.
  board_->fail_request(DEVPIPE_REQUEST_STOP, tq::usb::fault_action::timeout, 2);
  EXPECT_EQ(dp().stop_capture(0), 1460u);
  tq::usb::sim_bus::instance().faults().clear();
  dp().close(0);
  EXPECT_EQ(std::set<void*>(released_.buffers.begin(), released_.buffers.end()).size(), pool_.size());
}

// Failed stop requests on the real clock while the board still streams: one
// failure is retried and the stop works; two leave the board streaming, so
// the stop reports the failure without draining what the board keeps
// sending. Either way the capture thread ends by itself (it is not cancelled
// at the thread's end limit) and the next start streams.
TEST_P(streaming, a_failed_stop_request_neither_hangs_the_stop_nor_the_next_start) {
  const tq::clock::scoped_scale real_clock{1.0};
  open_with_pool(4);
  for (const std::uint64_t failures : {1u, 2u}) {
    SCOPED_TRACE(failures);
    {
      std::lock_guard lock(sink_.mutex);
      sink_.results.clear();
    }
    ASSERT_EQ(dp().start_capture(0, sink_frame, &sink_), 0u);
    take_frames(3);
    board_->fail_request(DEVPIPE_REQUEST_STOP, tq::usb::fault_action::fail, failures);
    const std::size_t logged = library_.log_text().size();
    const std::uint32_t stopped = dp().stop_capture(0);
    EXPECT_EQ(stopped == 0, failures == 1) << stopped;
    const std::string log = library_.log_text().substr(logged);
    EXPECT_EQ(log.find("the capture thread has not ended"), std::string::npos);
    // The retry is logged as one; an error only when the retry failed too.
    EXPECT_NE(log.find("stop_capture_function(): the stop request failed with "), std::string::npos) << log;
    EXPECT_EQ(log.find("stop_capture_function(): error occurred") != std::string::npos, failures == 2) << log;
  }
  {
    std::lock_guard lock(sink_.mutex);
    sink_.results.clear();
  }
  ASSERT_EQ(dp().start_capture(0, sink_frame, &sink_), 0u);
  take_frames(3);
  dp().close(0);
}

// The driver refuses a buffer the caller cannot write with 998; the library
// must not fault on it first. Run in a child, where a fault shows as a crash.
TEST_P(streaming, a_buffer_the_caller_cannot_write_is_refused_with_998_and_left_alone) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child is a new process of this test: it takes the library's
  // instance, which this process gives up first.
  library_.unload();
  EXPECT_EXIT(
      {
        if (!library_.load()) end_child(library_, 3);
        open_with_pool(1);
        const std::size_t size = pool_[0].size();
        void* mapped = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapped == MAP_FAILED) end_child(library_, 2);
        const auto* bytes = static_cast<const std::uint8_t*>(mapped);
        const bool refused = dp().put_frame_buffer(0, mapped) == 998u;
        const bool untouched = std::all_of(bytes, bytes + size, [](std::uint8_t b) { return b == 0; });
        end_child(library_, refused && untouched ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// A completed list that cannot grow ends the capture with the out-of-memory
// answer and loses no buffer. The frames are not fetched, so the list grows
// past a node of its deque (512 bytes in libstdc++ for its 16-byte records)
// within 40 frames. Run in a child: an exception that left the capture
// thread would end the process.
TEST_P(streaming, a_completed_list_that_cannot_grow_ends_the_capture_with_out_of_memory) {
  constexpr std::size_t completed_list_node_bytes = 512;
  constexpr std::size_t buffers = 40;
  const std::string logged = "devpipe_local::update_frame_list(): \"length_error\" occurred, returns "
                             "ERROR_NOT_ENOUGH_MEMORY";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  library_.unload();
  EXPECT_EXIT(
      {
        if (!library_.load()) end_child(library_, 3);
        open_with_pool(buffers);
        fail_allocations_of(completed_list_node_bytes, reinterpret_cast<const void*>(dp().start_capture));
        if (dp().start_capture(0, sink_frame, &sink_) != 0) end_child(library_, 2);
        const tq::clock::scoped_scale real_clock{1.0};
        // The thread logs the failed list first and its end after it: wait
        // for the end, which a loaded host may log well after the first.
        const std::string ending = "error ERROR_NOT_ENOUGH_MEMORY(=0x00000008) occurred, terminates the thread";
        const auto deadline = tq::clock::now() + std::chrono::seconds(20);
        while (library_.log_text().find(ending) == std::string::npos && tq::clock::now() < deadline) {
          tq::clock::sleep_for(std::chrono::milliseconds(10));
        }
        stop_failing_allocations();
        const bool reported = library_.log_text().find(logged) != std::string::npos;
        const bool ended = library_.log_text().find(ending) != std::string::npos;
        const bool stopped = dp().stop_capture(0) == 0;
        dp().close(0);
        const bool all_back = std::set<void*>(released_.buffers.begin(), released_.buffers.end()).size() == buffers;
        end_child(library_, reported && ended && stopped && all_back ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_P(streaming, mode_1_rounds_the_buffer_up_and_escapes_it) {
  open_with_pool(3, 65536, 1);
  EXPECT_EQ(dp().get_frame_buffer_size(0), 16388u);
  ASSERT_EQ(dp().start_capture(0, sink_frame, &sink_), 0u);
  expect_distinct(take_frames(5));
  dp().close(0);
}

INSTANTIATE_TEST_SUITE_P(builds, streaming, ::testing::ValuesIn(library_builds()), name_of);

class escaped_streaming : public library_test {
 protected:
  sim::vkr_board_options options() override {
    auto o = library_test::options();
    o.width = 2034;
    o.height = 1;
    o.max_packet_size = 512;
    return o;
  }
};

TEST_P(escaped_streaming, frames_of_whole_packets_carry_the_escape) {
  open_with_pool(3, 65536);
  EXPECT_EQ(dp().get_frame_buffer_size(0), 4100u);
  ASSERT_EQ(dp().start_capture(0, sink_frame, &sink_), 0u);
  expect_distinct(take_frames(10));
  dp().close(0);
}

INSTANTIATE_TEST_SUITE_P(builds, escaped_streaming, ::testing::ValuesIn(library_builds()), name_of);

}  // namespace
}  // namespace devpipe_api_test
