// The default dual-frequency frame at 640x480 on one thread, in ns per
// pixel, one column per form the machine has: each stage, then the whole
// frame without and with its filters, timed over the calls of phasekit and
// the filter library (the loops the processor and its filter engines run
// between them, and dealiasing, which is the same with and without
// filters, are timed on rows of their own), and the ratio of the two frames.
// The portable column runs in a child process with TQ_FORCE_PORTABLE=1,
// since phasekit chooses its form once per process. The SSE and AVX2
// columns run interleaved in this one, phasekit in its widest form for both,
// the filter contexts of the SSE column made with TQ_FORCE_SSE=1.
//
//   bench_filter_frame                              5 interleaved repetitions, medians
//   bench_filter_frame --benchmark_filter=post_filter
//   bench_filter_frame --benchmark_repetitions=1    quicker, noisier

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "default_frame.h"
#include "per_pixel_results.h"
#include "portable_child.h"

namespace {

using tessera::bench::anisotropic_preset;
using tessera::bench::default_frame;
using tessera::bench::frame_source;
using tessera::bench::frame_step;
using tessera::bench::per_pixel_results;

constexpr const char* forms[] = {"portable", "sse", "avx2"};

// A row of the table: what one benchmark runs per iteration, and which of
// its steps it times.
struct stage {
  std::string name;
  std::string title;
  std::function<std::vector<frame_step>(default_frame&)> steps;
};

std::string passes(const anisotropic_preset& p) {
  return std::to_string(p.spatial_iterations) + "+" + std::to_string(p.temporal_iterations);
}

// Steps that are all timed.
std::vector<frame_step> timed(std::vector<std::function<void()>> runs) {
  std::vector<frame_step> steps;
  for (auto& run : runs) steps.push_back({true, std::move(run)});
  return steps;
}

std::vector<stage> stages(const frame_source& source) {
  const auto& p = source.presets;
  constexpr int post = default_frame::post_engine;
  return {
      {"raw_to_iq", "raw -> I/Q, 2 frequencies", [](default_frame& f) { return timed({[&f] { f.raw_to_iq(); }}); }},
      {"phase", "I/Q -> phase and confidence, 2",
       [](default_frame& f) { return timed({[&f] { f.phase_and_confidence(); }}); }},
      {"corrections", "cyclic, offset and parallax corrections, 2",
       [](default_frame& f) { return timed({[&f] { f.corrections(); }}); }},
      {"pre_filters", "pre-filters, anisotropic " + passes(p[0]) + " and " + passes(p[1]),
       [](default_frame& f) {
         return timed({[&f] { f.engine_filter(0); }, [&f] { f.engine_filter(1); }});
       }},
      {"post_filter", "post-filter, anisotropic " + passes(p[post]),
       [](default_frame& f) { return timed({[&f] { f.engine_filter(post); }}); }},
      {"depth", "phase -> 16-bit depth", [](default_frame& f) { return timed({[&f] { f.depth(); }}); }},
      {"engine_loops", "engines' I/Q in and depth out, 3 (in no frame)",
       [](default_frame& f) {
         std::vector<std::function<void()>> runs;
         for (int e = 0; e < 3; ++e) {
           runs.push_back([&f, e] { f.engine_input(e); });
           runs.push_back([&f, e] { f.engine_output(e); });
         }
         return timed(std::move(runs));
       }},
      {"dealias", "dealiasing with the squared amplitudes (in no frame)",
       [](default_frame& f) { return timed({[&f] { f.dealias(); }}); }},
      {"without_filters", "frame without filters (phasekit chain)", [](default_frame& f) { return f.frame(false); }},
      {"with_filters", "frame with filters", [](default_frame& f) { return f.frame(true); }},
  };
}

// Runs every step per iteration and times the timed ones.
void run_stage(benchmark::State& state, const std::vector<frame_step>& steps, std::size_t pixels) {
  using clock = std::chrono::steady_clock;
  for (auto _ : state) {
    clock::duration spent{};
    for (const frame_step& step : steps) {
      if (!step.library_call) {
        step.run();
        continue;
      }
      const auto start = clock::now();
      step.run();
      spent += clock::now() - start;
    }
    state.SetIterationTime(std::chrono::duration<double>(spent).count());
  }
  tessera::bench::count_pixels(state, pixels);
}

void print_table(const std::vector<stage>& list, const per_pixel_results& r) {
  const auto value = [&](const std::string& stage_name, const char* form) { return r.find(stage_name + "/" + form); };
  std::printf("\n%-56s %10s %10s %10s %9s %9s\n", "ns per pixel, 640x480, one thread", "portable", "SSE", "AVX2",
              "speed-up", "AVX2/SSE");
  for (const stage& s : list) {
    std::printf("%-56s", s.title.c_str());
    for (const char* form : forms) {
      if (const double* v = value(s.name, form))
        std::printf(" %10.2f", *v);
      else
        std::printf(" %10s", "-");
    }
    const double* portable = value(s.name, "portable");
    const double* sse = value(s.name, "sse");
    const double* avx2 = value(s.name, "avx2");
    if (portable && sse)
      std::printf(" %8.2fx", *portable / *sse);
    else
      std::printf(" %9s", "-");
    if (sse && avx2) std::printf(" %9.2f", *avx2 / *sse);
    std::printf("\n");
  }
  std::printf("%-56s", "frame with filters / frame without filters");
  for (const char* form : forms) {
    const double* with = value("with_filters", form);
    const double* without = value("without_filters", form);
    if (with && without)
      std::printf(" %9.2fx", *with / *without);
    else
      std::printf(" %10s", "-");
  }
  std::printf(
      "\n(speed-up: portable over SSE; AVX2/SSE: the AVX2 time as a share of the SSE time; phasekit runs "
      "its widest form in the SSE and AVX2 columns)\n");
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> arguments(argv, argv + argc);
  const bool child = argc > 1 && arguments[1] == tessera::bench::portable_child_flag;
  if (child) arguments.erase(arguments.begin() + 1);
  if (!tessera::bench::initialize_with_interleaved_medians(arguments)) return 1;

  per_pixel_results collected;
  bool portable_ran = true;
  if (!child) {
    unsetenv("TQ_FORCE_PORTABLE");
    portable_ran = tessera::bench::run_portable_child(arguments, collected);
  }

  const frame_source source;
  // One frame per vector form the machine has: the filter contexts choose
  // their form when the frame is made.
  std::vector<std::unique_ptr<default_frame>> frames;
  if (!child) setenv("TQ_FORCE_SSE", "1", 1);
  frames.push_back(std::make_unique<default_frame>(source));
  unsetenv("TQ_FORCE_SSE");
  if (!child) {
    auto widest = std::make_unique<default_frame>(source);
    if (widest->filter_form() != frames.front()->filter_form()) frames.push_back(std::move(widest));
  }
  const std::vector<stage> list = stages(source);
  for (const auto& frame : frames)
    for (const stage& s : list) {
      const std::string label = s.name + "/" + frame->filter_form();
      benchmark::RegisterBenchmark(label.c_str(), [steps = s.steps(*frame), pixels = source.pixels](
                                                      benchmark::State& state) { run_stage(state, steps, pixels); })
          ->UseManualTime()
          ->Unit(benchmark::kMillisecond);
    }
  tessera::bench::per_pixel_reporter reporter(collected);
  if (child) reporter.SetOutputStream(&std::cerr);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  if (child) {
    for (const auto& [name, value] : collected.values()) std::printf("%s %.6f\n", name.c_str(), value);
    return 0;
  }
  print_table(list, collected);
  if (!portable_ran) std::fprintf(stderr, "the portable run failed\n");
  return portable_ran ? 0 : 1;
}
