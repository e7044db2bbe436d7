#pragma once

// What the per-pixel benchmarks share: the per-pixel counter, printed as a
// time per pixel, and a reporter that keeps it by benchmark name for a
// closing summary: the median when repetitions are used, else the run.

#include <benchmark/benchmark.h>

#include <cstddef>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace tessera::bench {

// Initialises the library from the program's arguments, with medians of
// five interleaved repetitions as the default that flags given there
// override. False (after saying why) for an argument it does not know.
bool initialize_with_interleaved_medians(const std::vector<std::string>& arguments);

// Sets the "per_px" counter of a run over planes of `pixels` pixels.
void count_pixels(benchmark::State& state, std::size_t pixels);

// ns per pixel by benchmark name.
class per_pixel_results {
 public:
  void add(const std::string& name, double ns_per_pixel, bool median);
  const double* find(const std::string& name) const;
  const std::map<std::string, double>& values() const { return values_; }

 private:
  std::map<std::string, double> values_;
  std::set<std::string> medians_;
};

class per_pixel_reporter : public benchmark::ConsoleReporter {
 public:
  explicit per_pixel_reporter(per_pixel_results& into) : into_(into) {}
  void ReportRuns(const std::vector<Run>& runs) override;

 private:
  per_pixel_results& into_;
};

// Initialises the library as `initialize_with_interleaved_medians` does,
// runs the registered benchmarks and hands what they measured to
// `summarise`; the program's exit code.
int run_with_summary(const std::vector<std::string>& arguments,
                     const std::function<void(const per_pixel_results&)>& summarise);

}  // namespace tessera::bench
