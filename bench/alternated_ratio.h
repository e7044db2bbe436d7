#pragma once

// What the ratio benchmarks share: two steps timed in turn within each
// iteration, so that their ratio compares like with like, and the ratio
// shown beside its goal.

#include <benchmark/benchmark.h>

#include <utility>

namespace tessera::bench {

// Runs `first` then `second` once per iteration; each returns the time it
// measured. The summed times of the two, in that order.
template <typename First, typename Second>
std::pair<double, double> alternate(benchmark::State& state, First first, Second second) {
  double first_total = 0;
  double second_total = 0;
  for (auto _ : state) {
    first_total += first();
    second_total += second();
  }
  return {first_total, second_total};
}

// The "ratio" and "goal" counters, and a label saying whether the ratio
// stays within the goal.
inline void report_against_goal(benchmark::State& state, double ratio, double goal) {
  state.counters["ratio"] = ratio;
  state.counters["goal"] = goal;
  state.SetLabel(ratio <= goal ? "goal reached" : "goal missed");
}

}  // namespace tessera::bench
