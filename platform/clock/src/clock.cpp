/*
 * Keeps one process-wide timeline that maps steady real time to project time. Readers and scale
 * changes take the same mutex, so nobody sees a new anchor with an old scale. Waits are converted
 * to real time with the scale in force when they start.
 */
#include "tq/clock.h"

#include <cmath>
#include <cstdlib>
#include <stdexcept>
#include <thread>

namespace tq::clock {
namespace {

using real_clock = std::chrono::steady_clock;

// The timeline is piecewise linear: from the anchor on, project time runs at
// 1/scale of real time.
struct timeline {
  std::mutex mutex;
  real_clock::time_point real_anchor = real_clock::now();
  duration project_anchor{0};
  double scale = scale_from_text(std::getenv("TQ_CLOCK_SCALE"));

  duration project_at(real_clock::time_point real) const {
    // At scale 0.01, 10 ms of real time since the anchor count as 1 s of project time.
    const auto elapsed = std::chrono::duration<double, std::nano>(real - real_anchor);
    return project_anchor + duration(static_cast<std::int64_t>(elapsed.count() / scale));
  }
};

timeline& the_timeline() {
  // Built on first use, which is when the environment is read and project time starts at zero.
  static timeline t;
  return t;
}

}  // namespace

double scale_from_text(const char* text) noexcept {
  if (text == nullptr || *text == '\0') return 1.0;
  char* end = nullptr;
  const double value = std::strtod(text, &end);
  // Written as a negated range so that NaN, which fails every comparison, also gives 1.
  if (*end != '\0' || !(value >= min_environment_scale && value <= max_environment_scale)) return 1.0;
  return value;
}

project_clock::time_point project_clock::now() noexcept {
  auto& t = the_timeline();
  std::lock_guard lock(t.mutex);
  return time_point(t.project_at(real_clock::now()));
}

real_clock::duration to_real(duration d) noexcept {
  auto& t = the_timeline();
  double s;
  {
    std::lock_guard lock(t.mutex);
    s = t.scale;
  }
  const double real_ns = static_cast<double>(d.count()) * s;
  return std::chrono::duration_cast<real_clock::duration>(std::chrono::duration<double, std::nano>(real_ns));
}

duration at_least_real(duration d) noexcept {
  const double s = scale();
  if (s >= 1.0 || d <= duration::zero()) return d;
  // Half the range, so that now() plus the result cannot overflow either.
  constexpr auto longest = duration::max() / 2;
  const double project_ns = static_cast<double>(d.count()) / s;
  // The comparison comes before the cast, because converting a double too large for the integer is
  // undefined. At scale 0.25, 3 s become 12 s.
  return project_ns >= static_cast<double>(longest.count()) ? longest : duration(static_cast<duration::rep>(project_ns));
}

void sleep_for(duration d) {
  if (d <= duration::zero()) return;
  std::this_thread::sleep_for(to_real(d));
}

void sleep_until(time_point target) {
  // Re-read after waking: the scale may change while we sleep.
  for (auto left = target - now(); left > duration::zero(); left = target - now()) {
    std::this_thread::sleep_for(to_real(left));
  }
}

void set_scale(double real_per_project) {
  if (!std::isfinite(real_per_project) || real_per_project <= 0.0) {
    throw std::invalid_argument("clock scale must be a positive finite number");
  }
  auto& t = the_timeline();
  std::lock_guard lock(t.mutex);
  // A single reading serves both anchors; a second would lose the time between them. The project
  // anchor must be computed before the old real anchor and scale are replaced.
  const auto real = real_clock::now();
  t.project_anchor = t.project_at(real);
  t.real_anchor = real;
  t.scale = real_per_project;
}

double scale() noexcept {
  auto& t = the_timeline();
  std::lock_guard lock(t.mutex);
  return t.scale;
}

}  // namespace tq::clock
