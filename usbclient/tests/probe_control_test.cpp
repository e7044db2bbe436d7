// The probe's claim, cancel and waits, on real threads.
#include <gtest/gtest.h>

#include <thread>

#include "core/probe_control.h"

namespace devpipe_local {
namespace {

using namespace std::chrono_literals;

TEST(probe_control, a_second_claim_is_refused_until_the_first_is_released) {
  probe_control control;
  ASSERT_TRUE(control.claim());
  EXPECT_FALSE(control.claim());
  control.release();
  EXPECT_TRUE(control.claim());
}

TEST(probe_control, a_cancel_that_comes_just_after_the_claim_is_kept) {
  probe_control control;
  // The hook runs inside claim(), and the join makes the cancel finish before claim() returns.
  // That places it exactly between the claim and the probe's first wait.
  control.on_claimed = [&] { std::thread([&] { EXPECT_TRUE(control.cancel()); }).join(); };
  ASSERT_TRUE(control.claim());
  EXPECT_TRUE(control.cancelled());
  EXPECT_EQ(control.wait_settled(24h), probe_control::wait_result::cancelled);
}

TEST(probe_control, a_cancel_with_no_probe_claimed_does_not_reach_the_next_probe) {
  probe_control control;
  // With no claim to act on, cancel() returns false and leaves no mark behind.
  EXPECT_FALSE(control.cancel());
  ASSERT_TRUE(control.claim());
  EXPECT_FALSE(control.cancelled());
}

TEST(probe_control, a_frame_from_another_thread_settles_the_wait) {
  probe_control control;
  ASSERT_TRUE(control.claim());
  // The frame is announced before the thread that settles it starts, so the order of the two is
  // fixed.
  control.expect_frame();
  std::thread capture([&] { control.frame_settled(); });
  EXPECT_EQ(control.wait_settled(24h), probe_control::wait_result::settled);
  capture.join();
}

TEST(probe_control, a_canceller_waits_for_the_release) {
  probe_control control;
  ASSERT_TRUE(control.claim());
  control.expect_frame();
  std::thread probe([&] {
    // The cancel may come before or after this wait begins; both orders must give the same result.
    EXPECT_EQ(control.wait_settled(24h), probe_control::wait_result::cancelled);
    control.release();
  });
  ASSERT_TRUE(control.cancel());
  control.wait_released(24h);
  // The claim is taken before the join, so it rests on wait_released() alone and not on the probe
  // thread having ended.
  EXPECT_TRUE(control.claim());
  probe.join();
}

TEST(probe_control, a_wait_with_nothing_coming_times_out) {
  probe_control control;
  control.expect_frame();
  EXPECT_EQ(control.wait_settled(1ms), probe_control::wait_result::timed_out);
}

}  // namespace
}  // namespace devpipe_local
