/*
 * Collects per-pixel times from benchmark runs for a closing summary. run_with_summary initialises
 * the library, lets the reporter print each run and pass its "per_px" value on to the results,
 * then hands those to the caller's function.
 */
#include "per_pixel_results.h"

namespace tessera::bench {

bool initialize_with_interleaved_medians(const std::vector<std::string>& arguments) {
  std::vector<std::string> flags{arguments.at(0), "--benchmark_repetitions=5",
                                 "--benchmark_enable_random_interleaving=true",
                                 "--benchmark_report_aggregates_only=true"};
  // The caller's flags come after the defaults, since the later of two equal flags wins.
  flags.insert(flags.end(), arguments.begin() + 1, arguments.end());
  // These point into the strings of `flags`, which must not change from here on.
  std::vector<char*> pointers;
  for (auto& flag : flags) pointers.push_back(flag.data());
  int count = static_cast<int>(pointers.size());
  benchmark::Initialize(&count, pointers.data());
  return !benchmark::ReportUnrecognizedArguments(count, pointers.data());
}

void count_pixels(benchmark::State& state, std::size_t pixels) {
  // Time over pixels: the console prints it with its unit (for example
  // "12.3ns").
  state.counters["per_px"] = benchmark::Counter(
      static_cast<double>(pixels), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void per_pixel_results::add(const std::string& name, double ns_per_pixel, bool median) {
  // Once a name has a median, plain runs no longer replace it; a later median does.
  if (median || !medians_.contains(name)) values_[name] = ns_per_pixel;
  if (median) medians_.insert(name);
}

const double* per_pixel_results::find(const std::string& name) const {
  const auto found = values_.find(name);
  return found == values_.end() ? nullptr : &found->second;
}

void per_pixel_reporter::ReportRuns(const std::vector<Run>& runs) {
  ConsoleReporter::ReportRuns(runs);
  for (const Run& run : runs) {
    const auto counter = run.counters.find("per_px");
    if (counter == run.counters.end() || run.error_occurred) continue;
    const bool aggregate = run.run_type == Run::RT_Aggregate;
    if (aggregate && run.aggregate_name != "median") continue;
    // The counter is in seconds: 1.2e-9 is stored as 1.2 ns. The function name leaves out
    // arguments, so runs that differ only in those share one entry.
    into_.add(run.run_name.function_name, counter->second.value * 1e9, aggregate);
  }
}

int run_with_summary(const std::vector<std::string>& arguments,
                     const std::function<void(const per_pixel_results&)>& summarise) {
  if (!initialize_with_interleaved_medians(arguments)) return 1;
  per_pixel_results results;
  per_pixel_reporter reporter(results);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  summarise(results);
  benchmark::Shutdown();
  return 0;
}

}  // namespace tessera::bench
