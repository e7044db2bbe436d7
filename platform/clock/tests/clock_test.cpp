/*
 * Runs the project clock at various speeds and compares it with what callers rely on: full waits,
 * no backward steps and limits on the scale. The scale is shared by the whole process, so most
 * tests set it through scoped_scale, which restores it, and the two that change it directly finish
 * at 1.0.
 */
#include "tq/clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>

namespace {

using namespace std::chrono_literals;
using real_clock = std::chrono::steady_clock;

TEST(project_clock, scaled_sleep_advances_project_time_by_the_full_amount) {
  // The 2 s sleep below takes about 20 ms of real time.
  tq::clock::scoped_scale fast(0.01);  // one project second = 10 ms
  const auto real_start = real_clock::now();
  const auto start = tq::clock::now();
  tq::clock::sleep_for(2s);
  const auto project_elapsed = tq::clock::now() - start;
  const auto real_elapsed = real_clock::now() - real_start;
  EXPECT_GE(project_elapsed, 2s);
  // Real time is only a fraction: this is a sanity bound, far from tight.
  EXPECT_LT(real_elapsed, 1s);
}

TEST(project_clock, timeline_stays_monotonic_across_scale_changes) {
  auto previous = tq::clock::now();
  // Covers speeding up and slowing down, and ends at 1.0 for the tests that follow.
  for (double s : {1.0, 0.001, 5.0, 0.1, 1.0}) {
    tq::clock::set_scale(s);
    const auto t = tq::clock::now();
    EXPECT_GE(t, previous) << "scale " << s;
    previous = t;
  }
}

TEST(project_clock, condition_wait_times_out_on_the_project_timeline) {
  tq::clock::scoped_scale fast(0.001);
  std::mutex m;
  std::condition_variable cv;
  std::unique_lock lock(m);
  const auto start = tq::clock::now();
  // The predicate never holds, so only the time-out can end the wait, after about 30 ms of real
  // time. Spurious wake-ups do not end it.
  const bool woke = tq::clock::wait_for(cv, lock, 30s, [] { return false; });
  EXPECT_FALSE(woke);
  EXPECT_GE(tq::clock::now() - start, 30s);
}

TEST(project_clock, sleep_until_reaches_the_target) {
  tq::clock::scoped_scale fast(0.01);
  const auto target = tq::clock::now() + 1500ms;
  tq::clock::sleep_until(target);
  EXPECT_GE(tq::clock::now(), target);
}

TEST(project_clock, a_wait_on_a_peer_lasts_at_least_its_time_in_real_time) {
  struct row {
    double scale;
    tq::clock::duration wait;
    tq::clock::duration project;
  };
  // Must equal the cap inside at_least_real.
  const auto longest = tq::clock::duration::max() / 2;
  const row rows[] = {
      {1.0, 3s, 3s},        // real speed: unchanged
      {0.25, 3s, 12s},      // four times faster: four times the project time
      {10.0, 3s, 3s},       // slower: the project time is already longer in real time
      {1e-3, 24h, 24000h},  // a day at a thousand times the speed
      {1e-6, 0s, 0s},       // nothing to wait
      {1e-6, 24h, longest}, // saturates instead of overflowing
  };
  for (const auto& r : rows) {
    tq::clock::scoped_scale scaled(r.scale);
    EXPECT_EQ(tq::clock::at_least_real(r.wait), r.project) << r.scale;
    // The capped row is left out because its result is too short: 2^62 ns at 1e-6 is only about 77
    // minutes of real time, not 24 hours.
    if (r.project != longest) {
      // The microsecond absorbs rounding in the conversions through double.
      EXPECT_GE(tq::clock::to_real(r.project), r.wait - 1us) << r.scale;
    }
  }
}

TEST(project_clock, rejects_invalid_scale) {
  for (double bad : {0.0, -1.0, std::numeric_limits<double>::infinity(), std::nan("")}) {
    EXPECT_THROW(tq::clock::set_scale(bad), std::invalid_argument);
  }
}

TEST(project_clock, environment_scale_outside_its_range_or_malformed_gives_real_time) {
  const struct {
    const char* text;
    double scale;
  } cases[] = {
      {nullptr, 1.0}, {"", 1.0},     {"abc", 1.0},  {"0.01x", 1.0}, {"0", 1.0},    {"-1", 1.0},
      {"nan", 1.0},   {"inf", 1.0},  {"1e-12", 1.0}, {"1e308", 1.0}, {"1e-6", 1e-6}, {"1e6", 1e6},
      {"0.25", 0.25}, {"16", 16.0},
  };
  // Both range ends, 1e-6 and 1e6, are accepted. Null is replaced in the message because it cannot
  // be printed as text.
  for (const auto& c : cases) EXPECT_EQ(tq::clock::scale_from_text(c.text), c.scale) << (c.text ? c.text : "(none)");
}

TEST(project_clock, concurrent_readers_and_scale_changes) {
  std::atomic<bool> stop{false};
  std::thread reader([&] {
    auto last = tq::clock::now();
    while (!stop) {
      const auto t = tq::clock::now();
      EXPECT_GE(t, last);
      last = t;
    }
  });
  // The scale alternates between 1.0 and 0.5 while the reader checks that time never steps back.
  for (int i = 0; i < 200; ++i) tq::clock::set_scale(i % 2 ? 0.5 : 1.0);
  // Has to come before the join, or the reader would loop forever.
  stop = true;
  reader.join();
  // The loop's last pass, i = 199, leaves the scale at 0.5.
  tq::clock::set_scale(1.0);
}

}  // namespace
