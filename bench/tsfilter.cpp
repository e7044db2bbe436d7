// Cost of each TSFilter filter per pixel at 320x240 and 640x480, on the
// portable and the SSE path, with a summary of the SSE speed-up.
//
//   bench_tsfilter                       full run and summary
//   bench_tsfilter --benchmark_filter=epsilon

#include <benchmark/benchmark.h>

#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "filter_test_helpers.h"
#include "recursive_gaussian.h"
#include "test_planes.h"

namespace {

using namespace tessera::filter_test;

struct frame_planes {
  frame_planes(int width, int height)
      : in(generate_iq_planes(width, height, 1234)),
        out_i(in.i.size()),
        out_q(in.i.size()),
        work1(in.i.size()),
        work2(in.i.size()) {}
  iq_planes in;
  aligned_plane out_i, out_q, work1, work2;
};

// One filter call on a sized context; called once per iteration.
using filter_call = std::function<void(tsfilter_context_t, frame_planes&)>;
// Builds the call (and the state it keeps) for a context.
using filter_setup = std::function<filter_call(tsfilter_context_t)>;

void run(benchmark::State& state, const filter_setup& setup, int width, int height, path p) {
  auto context = make_context(width, height, p);
  frame_planes planes(width, height);
  const filter_call call = setup(context.get());
  for (auto _ : state) {
    call(context.get(), planes);
    benchmark::DoNotOptimize(planes.out_i.data());
    benchmark::ClobberMemory();
  }
  const double pixels = static_cast<double>(width) * height;
  state.counters["ns/px"] = benchmark::Counter(pixels * 1e-9, benchmark::Counter::kIsIterationInvariantRate |
                                                                  benchmark::Counter::kInvert);
  state.counters["fps"] = benchmark::Counter(1.0, benchmark::Counter::kIsIterationInvariantRate);
}

filter_setup body(int iterations) {
  return [iterations](tsfilter_context_t context) -> filter_call {
    std::shared_ptr<tsfilter_body_state_t> state(tsfilter_body_create(context), tsfilter_body_destroy);
    return [state, iterations](tsfilter_context_t, frame_planes& f) {
      tsfilter_body_filter(state.get(), f.in.i.data(), f.in.q.data(), f.out_i.data(), f.out_q.data(), iterations,
                           1.0f, TSFILTER_MESTIMATOR_LORENTZIAN, 10.0f, 2.0f, 0.5f, TSFILTER_MESTIMATOR_LORENTZIAN,
                           0.5f);
    };
  };
}

filter_setup anisotropic(int spatial, int temporal) {
  return [spatial, temporal](tsfilter_context_t context) -> filter_call {
    std::shared_ptr<tsfilter_anisotropic_diffusion_state_t> state(tsfilter_anisotropic_diffusion_create(context),
                                                                   tsfilter_anisotropic_diffusion_destroy);
    return [state, spatial, temporal](tsfilter_context_t, frame_planes& f) {
      tsfilter_anisotropic_diffusion_filter(state.get(), f.in.i.data(), f.in.q.data(), f.out_i.data(),
                                            f.out_q.data(), spatial, temporal, 0.05f, 5.0f, 0.01f, 1.0f);
    };
  };
}

filter_setup epsilon(int spatial_tap, bool temporal) {
  return [spatial_tap, temporal](tsfilter_context_t context) -> filter_call {
    std::shared_ptr<tsfilter_epsilon_state_t> state(tsfilter_epsilon_create(context), tsfilter_epsilon_destroy);
    epsilon_settings settings;
    settings.spatial_tap = spatial_tap;
    settings.temporal_process = temporal;
    return [state, settings](tsfilter_context_t, frame_planes& f) {
      run_epsilon(state.get(), f.in.i.data(), f.in.q.data(), f.out_i.data(), f.out_q.data(), settings);
    };
  };
}

filter_setup median() {
  return [](tsfilter_context_t) -> filter_call {
    return [](tsfilter_context_t context, frame_planes& f) {
      tsfilter_median_filter(context, f.in.i.data(), f.out_i.data());
    };
  };
}

filter_setup recursive_gaussian() {
  return [](tsfilter_context_t) -> filter_call {
    return [](tsfilter_context_t context, frame_planes& f) {
      if (tsfilter_context_get_simd_enabled(context) != 0)
        tessera::recursive_gaussian_sse(context, f.in.q.data(), 2.0f, f.work1.data(), f.work2.data(), f.out_i.data(),
                                        32001.0f);
      else
        tessera::recursive_gaussian_scalar(context, f.in.q.data(), 2.0f, f.work1.data(), f.out_i.data(), 32001.0f);
    };
  };
}

const std::vector<std::pair<std::string, filter_setup>>& filters() {
  static const std::vector<std::pair<std::string, filter_setup>> list = {
      {"body_10_passes", body(10)},
      {"body_2_passes", body(2)},
      {"anisotropic_7s_1t", anisotropic(7, 1)},
      {"anisotropic_1s", anisotropic(1, 0)},
      {"epsilon_s7_t1", epsilon(7, true)},
      {"epsilon_s3", epsilon(3, false)},
      {"epsilon_s9", epsilon(9, false)},
      {"median", median()},
      {"recursive_gaussian_sigma2", recursive_gaussian()},
  };
  return list;
}

// Collects ns/px per filter, size and path for the closing summary.
class summary_reporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      const auto counter = run.counters.find("ns/px");
      if (counter != run.counters.end()) ns_per_pixel_[run.benchmark_name()] = counter->second.value;
    }
  }

  void print_summary() const {
    std::printf("\n%-28s %-9s %14s %10s %9s\n", "filter", "size", "portable ns/px", "SSE ns/px", "speed-up");
    for (const auto& [name, setup] : filters()) {
      for (const char* size : {"320x240", "640x480"}) {
        const auto portable = ns_per_pixel_.find(name + "/portable/" + size);
        const auto sse = ns_per_pixel_.find(name + "/sse/" + size);
        if (portable == ns_per_pixel_.end() || sse == ns_per_pixel_.end()) continue;
        std::printf("%-28s %-9s %14.3f %10.3f %8.2fx\n", name.c_str(), size, portable->second, sse->second,
                    portable->second / sse->second);
      }
    }
    std::printf("(at 30 fps a 640x480 frame has about 33 ms on one core for all its processing, "
                "and each frame runs three filter engines)\n");
  }

 private:
  std::map<std::string, double> ns_per_pixel_;
};

}  // namespace

int main(int argc, char** argv) {
  for (const auto& [name, setup] : filters())
    for (path p : {path::portable, path::sse})
      for (const auto& [width, height] : {std::pair{320, 240}, std::pair{640, 480}}) {
        const std::string label = name + "/" + path_name(p) + "/" + std::to_string(width) + "x" + std::to_string(height);
        benchmark::RegisterBenchmark(label.c_str(), [setup = setup, width = width, height = height, p](
                                                        benchmark::State& state) { run(state, setup, width, height, p); })
            ->Unit(benchmark::kMicrosecond);
      }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  summary_reporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.print_summary();
  benchmark::Shutdown();
  return 0;
}
