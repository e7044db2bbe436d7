#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

// The project clock: one timeline for every fixed sleep, time-out and
// elapsed-time comparison, so tests can run a 30-second retry or a firmware
// wait in milliseconds without changing what the code does. The timeline runs
// at real speed unless scaled by `set_scale` or the environment variable
// TQ_CLOCK_SCALE (real seconds per project second, for example 0.01).
// The timeline lives in one shared library, libtq_clock.so, so a scale set
// by a test reaches every library of the process.
#define TQ_CLOCK_API __attribute__((visibility("default")))

namespace tq::clock {

struct project_clock {
  using rep = std::int64_t;
  using period = std::nano;
  using duration = std::chrono::duration<rep, period>;
  using time_point = std::chrono::time_point<project_clock>;
  static constexpr bool is_steady = true;
  TQ_CLOCK_API static time_point now() noexcept;
};

using duration = project_clock::duration;
using time_point = project_clock::time_point;

inline time_point now() noexcept { return project_clock::now(); }

// Real time that passes while `d` passes on the project timeline.
TQ_CLOCK_API std::chrono::steady_clock::duration to_real(duration d) noexcept;

// A time-out `d` for a wait on a peer (a board, another process): it lasts
// `d` of project time and at least `d` of real time, since a faster clock
// does not hasten the peer. Saturates far below overflow.
TQ_CLOCK_API duration at_least_real(duration d) noexcept;

TQ_CLOCK_API void sleep_for(duration d);
TQ_CLOCK_API void sleep_until(time_point t);

template <class Rep, class Period>
void sleep_for(std::chrono::duration<Rep, Period> d) {
  sleep_for(std::chrono::duration_cast<duration>(d));
}

// Real seconds per project second; 1 by default. Changing it keeps the
// timeline continuous: `now()` never jumps.
TQ_CLOCK_API void set_scale(double real_per_project);
TQ_CLOCK_API double scale() noexcept;

// The scale TQ_CLOCK_SCALE's text sets: 1 for none, for a malformed number
// and for one outside [1e-6, 1e6]. Beyond that range the project time of a
// run (real time / scale, in nanoseconds) would overflow within minutes, or
// a project wait in real time would, and every wait would hang.
inline constexpr double min_environment_scale = 1e-6;
inline constexpr double max_environment_scale = 1e6;
TQ_CLOCK_API double scale_from_text(const char* text) noexcept;

// Waits on `cv` for at most `timeout` project time until `pred` holds.
template <class Rep, class Period, class Predicate>
bool wait_for(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
              std::chrono::duration<Rep, Period> timeout, Predicate pred) {
  return cv.wait_for(lock, to_real(std::chrono::duration_cast<duration>(timeout)), std::move(pred));
}

// Restores the previous scale when it goes out of scope (for tests).
class scoped_scale {
 public:
  explicit scoped_scale(double real_per_project) : previous_(scale()) { set_scale(real_per_project); }
  ~scoped_scale() { set_scale(previous_); }
  scoped_scale(const scoped_scale&) = delete;
  scoped_scale& operator=(const scoped_scale&) = delete;

 private:
  double previous_;
};

}  // namespace tq::clock
