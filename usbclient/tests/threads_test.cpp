// The library's threads against callers on several threads, both builds.
#include <atomic>
#include <set>
#include <thread>

#include "library_fixture.h"

namespace devpipe_api_test {
namespace {

using threads = library_test;

// Each round runs four start/stop pairs on one open entry and pool, then closes it during a fifth
// capture. The next round's open therefore follows a close that had to end a running capture
// itself.
TEST_P(threads, start_stop_and_close_loops_while_frames_flow) {
  for (int round = 0; round < 5; ++round) {
    // The release record grows with each close, so it is emptied to make the counts below cover
    // this round alone.
    released_.buffers.clear();
    open_with_pool(3);
    for (int capture = 0; capture < 4; ++capture) {
      sink_.results.clear();
      ASSERT_EQ(dp().start_capture(0, sink_frame, &sink_), 0u);
      take_frames(2);
      EXPECT_EQ(dp().stop_capture(0), 0u);
    }
    ASSERT_EQ(dp().start_capture(0, sink_frame, &sink_), 0u);
    dp().close(0);  // closes a running capture
    // The set finds a lost buffer and the plain count finds one returned twice: for a pool of a,
    // b, c, the list a, a, b has the right length but two distinct entries, while a, b, c, a has
    // three distinct entries but length 4.
    EXPECT_EQ(std::set<void*>(released_.buffers.begin(), released_.buffers.end()).size(), pool_.size());
    EXPECT_EQ(released_.buffers.size(), pool_.size());
  }
}

// Shared by the test thread and the thread that runs the callback. The first two fields are set
// before the start and only read afterwards; the other two change during the capture and so are
// atomic.
struct inside_callback {
  const api* dp;
  bool close;  // else stop
  std::atomic<int> calls{0};
  // Starts at a value other than success, so a stop inside the callback that never ran or never
  // returned cannot pass as 0.
  std::atomic<std::uint32_t> stop_result{0xFFFFFFFF};
};

// Only the call that finds the counter at 0 acts. The counter rises before the inner stop or
// close, so the waiting test may issue its own stop while this one is still under way.
void stop_or_close_inside(std::uint32_t, void* user) {
  auto* state = static_cast<inside_callback*>(user);
  if (state->calls++ != 0) return;
  if (state->close) {
    state->dp->close(0);
  } else {
    state->stop_result = state->dp->stop_capture(0);
  }
}

TEST_P(threads, frame_cb_may_stop_or_close) {
  for (bool close : {false, true}) {
    released_.buffers.clear();
    open_with_pool(3);
    // Lives for one pass of the loop, so the capture has to be over before the pass ends; the
    // test's own stop and close see to that.
    inside_callback state{&dp(), close};
    ASSERT_EQ(dp().start_capture(0, stop_or_close_inside, &state), 0u);
    while (state.calls == 0) std::this_thread::yield();
    // Stop (or close, which gives 4319 here) returns only after the call.
    const std::uint32_t stopped = dp().stop_capture(0);
    // After an inner close the entry is gone, hence 4319; after an inner stop the second stop
    // finds nothing capturing and gives 0.
    EXPECT_EQ(stopped, close ? 4319u : 0u);
    EXPECT_EQ(state.calls.load(), 1);
    if (!close) {
      EXPECT_EQ(state.stop_result.load(), 0u);
    }
    // In the close case the entry is closed already, and the count after it also shows that this
    // second close returns no buffer again.
    dp().close(0);
    EXPECT_EQ(released_.buffers.size(), pool_.size());
  }
}

struct counting_sink {
  std::atomic<bool> stopped{false};
  std::atomic<int> after_stop{0};
  std::atomic<int> calls{0};
};

// A call counts as late only if it sees the flag, which the test sets once stop has returned;
// calls made before that add to the total alone.
void count_calls(std::uint32_t, void* user) {
  auto* sink = static_cast<counting_sink*>(user);
  if (sink->stopped) ++sink->after_stop;
  ++sink->calls;
}

TEST_P(threads, no_frame_cb_runs_after_stop_returns) {
  open_with_pool(3);
  for (int round = 0; round < 20; ++round) {
    counting_sink sink;
    ASSERT_EQ(dp().start_capture(0, count_calls, &sink), 0u);
    while (sink.calls < 2) std::this_thread::yield();
    EXPECT_EQ(dp().stop_capture(0), 0u);
    sink.stopped = true;
    // A late wake from this capture must not reach the next one's callback.
    EXPECT_EQ(sink.after_stop.load(), 0);
  }
  dp().close(0);
}

TEST_P(threads, i2c_on_other_threads_during_capture) {
  open_with_pool(3);
  ASSERT_EQ(dp().start_capture(0, sink_frame, &sink_), 0u);
  std::vector<std::thread> callers;
  std::atomic<int> failures{0};
  for (int t = 0; t < 3; ++t) {
    // The thread number is captured by value because the loop changes it; the rest is captured by
    // reference and outlives the threads, which are joined below.
    callers.emplace_back([&, t] {
      const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(t), 1, 2, 3};
      std::uint8_t back[4];
      for (int i = 0; i < 20; ++i) {
        // Each thread has four bytes to itself, at 0x0200, 0x0204 and 0x0208, so the writes do not
        // overlap. Only result codes are judged; the bytes read back are not compared.
        if (dp().i2c_write(0, board_->config().board_slave, 0x0200 + 4 * t, bytes, 4) != 0) ++failures;
        if (dp().i2c_read(0, board_->config().board_slave, 0x0200 + 4 * t, back, 4, 100) != 0) ++failures;
      }
    });
  }
  take_frames(10);
  for (auto& caller : callers) caller.join();
  EXPECT_EQ(failures.load(), 0);
  dp().close(0);
}

// Neither stop nor close is called: the unload itself must end the capture and hand the buffers
// back before it returns.
TEST_P(threads, unload_with_a_capturing_entry_returns_every_buffer) {
  open_with_pool(3);
  ASSERT_EQ(dp().start_capture(0, sink_frame, &sink_), 0u);
  take_frames(2);
  library_.unload();
  EXPECT_EQ(std::set<void*>(released_.buffers.begin(), released_.buffers.end()).size(), pool_.size());
}

// The cancel may come before, during or after the probe, so both outcomes are right: 0 when it
// missed the probe, 1223 when it ended it.
TEST_P(threads, probe_and_cancel_race) {
  for (int round = 0; round < 10; ++round) {
    std::thread canceller([&] { dp().cancel_get_video_property(0); });
    std::int32_t size[2] = {};
    const std::uint32_t result = dp().get_video_property(0, size, 0);
    canceller.join();
    EXPECT_TRUE(result == 0 || result == 1223) << result;
  }
}

TEST_P(threads, two_boards_capture_at_once) {
  const auto& driver = devpipe_test::driver_builds()[GetParam().driver];
  auto second = std::make_shared<sim::vkr_board>(*driver.board, options());
  const std::string second_path = devpipe_test::plug_and_wait(second, driver.guid);
  open_with_pool(3);
  std::vector<std::vector<std::uint8_t>> pool(3, std::vector<std::uint8_t>(pool_[0].size()));
  // The second entry has its own pool and release record, so its close is counted apart from that
  // of entry 0.
  released_buffers released;
  ASSERT_EQ(dp().open(1, 512, release_into, &released, 65536, 6, 0, 0), 0u);
  for (auto& buffer : pool) ASSERT_EQ(dp().put_frame_buffer(1, buffer.data()), 0u);
  std::atomic<int> frames{0};
  auto count = [](std::uint32_t result, void* user) {
    if (result == 0) ++*static_cast<std::atomic<int>*>(user);
  };
  ASSERT_EQ(dp().start_capture(1, count, &frames), 0u);
  ASSERT_EQ(dp().start_capture(0, sink_frame, &sink_), 0u);
  take_frames(10);
  dp().close(1);
  dp().close(0);
  EXPECT_EQ(released.buffers.size(), pool.size());
  devpipe_test::unplug_and_wait(second_path, driver.guid);
}

INSTANTIATE_TEST_SUITE_P(builds, threads, ::testing::ValuesIn(library_builds()), name_of);

// Both builds are loaded in one process with one board plugged in, which belongs to the first
// build's driver. The other build must succeed with a count of 0, not fail.
TEST(both_builds, see_only_their_own_boards) {
  const auto& builds = library_builds();
  staged_library plain(builds[0]);
  staged_library mpsoc(builds[1]);
  ASSERT_TRUE(plain.loaded()) << plain.error();
  ASSERT_TRUE(mpsoc.loaded()) << mpsoc.error();
  auto board = std::make_shared<sim::vkr_board>(*devpipe_test::driver_builds()[0].board);
  const std::string path = devpipe_test::plug_and_wait(board, devpipe_test::driver_builds()[0].guid);
  // Starts at a value no correct answer gives, so a call that leaves it untouched fails the check.
  std::int32_t count = -1;
  EXPECT_EQ(plain.calls().get_device_count(&count), 0u);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(mpsoc.calls().get_device_count(&count), 0u);
  EXPECT_EQ(count, 0);
  devpipe_test::unplug_and_wait(path, devpipe_test::driver_builds()[0].guid);
}

}  // namespace
}  // namespace devpipe_api_test
