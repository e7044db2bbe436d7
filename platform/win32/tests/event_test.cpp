#include "tq/win32/event.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using tq::win32::Event;

TEST(event, manual_reset_stays_set_and_releases_every_waiter) {
  tq::clock::scoped_scale fast(0.001);
  Event event(true, false);
  EXPECT_FALSE(event.is_set());
  EXPECT_FALSE(event.wait_for(5s));  // 5 ms real
  std::atomic<int> released{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 4; ++i) {
    waiters.emplace_back([&] {
      event.wait();
      ++released;
    });
  }
  event.set();
  for (auto& t : waiters) t.join();
  EXPECT_EQ(released, 4);
  EXPECT_TRUE(event.is_set());
  EXPECT_TRUE(event.wait_for(0s));
  event.reset();
  EXPECT_FALSE(event.is_set());
  EXPECT_FALSE(event.wait_for(1s));
}

TEST(event, auto_reset_releases_exactly_one_waiter_per_set) {
  tq::clock::scoped_scale fast(0.001);
  Event event(false, false);
  std::atomic<int> released{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 3; ++i) {
    waiters.emplace_back([&] {
      if (event.wait_for(10000s)) ++released;  // 10 s real at most
    });
  }
  for (int expected = 1; expected <= 3; ++expected) {
    event.set();
    // Wait (real time, bounded) until one more waiter got through.
    for (int spin = 0; spin < 2000 && released < expected; ++spin) std::this_thread::sleep_for(1ms);
    EXPECT_EQ(released, expected);
    std::this_thread::sleep_for(5ms);  // nobody else gets through on the same set()
    EXPECT_EQ(released, expected);
    EXPECT_FALSE(event.is_set());  // the released waiter reset it
  }
  for (auto& t : waiters) t.join();
}

TEST(event, auto_reset_set_before_wait_is_kept_for_one_waiter) {
  Event event(false, true);
  EXPECT_TRUE(event.is_set());
  EXPECT_TRUE(event.wait_for(0s));
  EXPECT_FALSE(event.is_set());
  EXPECT_FALSE(event.wait_for(0s));
  event.set();
  event.set();  // not a counter: two sets before a wait release one waiter
  event.wait();
  EXPECT_FALSE(event.wait_for(0s));
}

TEST(event, the_longest_timeout_means_no_limit) {
  tq::clock::scoped_scale slow(10.0);  // nothing may overflow when scaled up
  Event event(false, false);
  std::thread setter([&] { event.set(); });
  EXPECT_TRUE(event.wait_for(tq::clock::duration::max()));
  setter.join();
}

TEST(event, wait_for_times_out_on_the_project_clock) {
  tq::clock::scoped_scale fast(0.001);
  Event event(true, false);
  const auto start = tq::clock::now();
  const auto real_start = std::chrono::steady_clock::now();
  EXPECT_FALSE(event.wait_for(30s));
  EXPECT_GE(tq::clock::now() - start, 30s);
  EXPECT_LT(std::chrono::steady_clock::now() - real_start, 3s);  // sanity, far from tight
}

}  // namespace
