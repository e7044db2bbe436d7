// Cost of each TSFilter filter per pixel at 320x240 and 640x480 in every
// form the machine has (portable, SSE, and AVX2 for the filters that have
// it), with a closing table of the SSE speed-up over portable and of AVX2
// against SSE. Each run checks that its filter really ran in its form.
//
//   bench_tsfilter                       medians of 5 interleaved repetitions, then the table
//   bench_tsfilter --benchmark_repetitions=1    one run of each, quicker and noisier
//   bench_tsfilter --benchmark_filter=epsilon

#include <benchmark/benchmark.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "filter_test_helpers.h"
#include "per_pixel_results.h"
#include "recursive_gaussian.h"
#include "test_planes.h"

namespace {

using namespace tessera::filter_test;

// Buffers for one run, allocated before timing starts and reused by each iteration, so neither
// input generation nor allocation is timed. The output and work planes take their size from the
// generated input plane.
struct frame_planes {
  frame_planes(int width, int height)
      : in(generate_iq_planes(width, height, 1234)),
        out_i(in.i.size()),
        out_q(in.i.size()),
        work1(in.i.size()),
        work2(in.i.size()) {}
  // Must stay declared ahead of the other planes: members are initialised in declaration order,
  // and the others read in.i.size().
  iq_planes in;
  aligned_plane out_i, out_q, work1, work2;
};

// One filter call on a sized context; called once per iteration.
using filter_call = std::function<void(tsfilter_context_t, frame_planes&)>;
// Builds the call (and the state it keeps) for a context.
using filter_setup = std::function<filter_call(tsfilter_context_t)>;

// Times one filter in one form at one size. Locals are destroyed in reverse order, so the call,
// with any filter state it holds, goes before the context that state was created from; keep the
// context declared first.
void run(benchmark::State& state, const filter_setup& setup, int width, int height, path p, bool library_form) {
  auto context = make_context(width, height, p);
  frame_planes planes(width, height);
  // Setup runs once, outside the timed loop, so creating the filter state is not measured and one
  // state serves all iterations.
  const filter_call call = setup(context.get());
  for (auto _ : state) {
    call(context.get(), planes);
    // Together with ClobberMemory this makes the compiler treat the output as read, so the
    // filter's writes can't be dropped as dead.
    benchmark::DoNotOptimize(planes.out_i.data());
    benchmark::ClobberMemory();
  }
  // Looks at the form after the loop, so it reflects the last call. A mismatch turns the run into
  // an error instead of a time credited to the wrong form.
  if (library_form && tessera::filter::last_form(context.get()) != form_of(p))
    state.SkipWithError("the filter did not run in this form");
  tessera::bench::count_pixels(state, static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  // The rate multiplies 1.0 by the iteration count and divides by the time; one iteration is one
  // frame, so 2 ms a call gives 500 fps.
  state.counters["fps"] = benchmark::Counter(1.0, benchmark::Counter::kIsIterationInvariantRate);
}

filter_setup body(int iterations) {
  return [iterations](tsfilter_context_t context) -> filter_call {
    // Shared ownership because std::function needs a copyable callable, which a captured
    // unique_ptr would prevent. The destroy function runs when the last copy of the call is gone.
    std::shared_ptr<tsfilter_body_state_t> state(tsfilter_body_create(context), tsfilter_body_destroy);
    return [state, iterations](tsfilter_context_t, frame_planes& f) {
      tsfilter_body_filter(state.get(), f.in.i.data(), f.in.q.data(), f.out_i.data(), f.out_q.data(), iterations, 1.0f,
                           TSFILTER_MESTIMATOR_LORENTZIAN, 10.0f, 2.0f, 0.5f, TSFILTER_MESTIMATOR_LORENTZIAN, 0.5f);
    };
  };
}

filter_setup anisotropic(int spatial, int temporal) {
  return [spatial, temporal](tsfilter_context_t context) -> filter_call {
    std::shared_ptr<tsfilter_anisotropic_diffusion_state_t> state(tsfilter_anisotropic_diffusion_create(context),
                                                                  tsfilter_anisotropic_diffusion_destroy);
    return [state, spatial, temporal](tsfilter_context_t, frame_planes& f) {
      tsfilter_anisotropic_diffusion_filter(state.get(), f.in.i.data(), f.in.q.data(), f.out_i.data(), f.out_q.data(),
                                            spatial, temporal, 0.05f, 5.0f, 0.01f, 1.0f);
    };
  };
}

filter_setup epsilon(int spatial_tap, bool temporal) {
  return [spatial_tap, temporal](tsfilter_context_t context) -> filter_call {
    std::shared_ptr<tsfilter_epsilon_state_t> state(tsfilter_epsilon_create(context), tsfilter_epsilon_destroy);
    // Only the two fields set below differ from the defaults; the inner lambda keeps its own copy.
    epsilon_settings settings;
    settings.spatial_tap = spatial_tap;
    settings.temporal_process = temporal;
    return [state, settings](tsfilter_context_t, frame_planes& f) {
      run_epsilon(state.get(), f.in.i.data(), f.in.q.data(), f.out_i.data(), f.out_q.data(), settings);
    };
  };
}

// Needs no state, so setup ignores its context and the call uses the one run() passes in.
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
      // The form is chosen here from the context's SIMD flag, by calling the function directly,
      // which is why this filter's entry has library_form false. The SSE function takes two work
      // planes, the scalar one a single plane.
      if (tsfilter_context_get_simd_enabled(context) != 0)
        tessera::recursive_gaussian_sse(context, f.in.q.data(), 2.0f, f.work1.data(), f.work2.data(), f.out_i.data(),
                                        32001.0f);
      else
        tessera::recursive_gaussian_scalar(context, f.in.q.data(), 2.0f, f.work1.data(), f.out_i.data(), 32001.0f);
    };
  };
}

// The name becomes the first part of the benchmark label, and the summary looks results up by it,
// so it must be unique.
struct filter_entry {
  std::string name;
  filter_setup setup;
  bool has_avx2_form;  // else an AVX2 context runs its SSE form
  bool library_form;   // the filter library reports the form it ran
};

// Built on first use and shared by main and print_summary, so registration and the table follow
// the same order.
const std::vector<filter_entry>& filters() {
  static const std::vector<filter_entry> list = {
      {"body_10_passes", body(10), true, true},
      {"body_2_passes", body(2), true, true},
      {"anisotropic_7s_1t", anisotropic(7, 1), true, true},
      {"anisotropic_1s", anisotropic(1, 0), true, true},
      {"epsilon_s7_t1", epsilon(7, true), true, true},
      {"epsilon_s3", epsilon(3, false), true, true},
      {"epsilon_s9", epsilon(9, false), true, true},
      {"median", median(), false, true},
      {"recursive_gaussian_sigma2", recursive_gaussian(), false, false},
  };
  return list;
}

void print_summary(const tessera::bench::per_pixel_results& results) {
  std::printf("\n%-28s %-9s %14s %10s %10s %9s %9s\n", "filter", "size", "portable ns/px", "SSE ns/px", "AVX2 ns/px",
              "speed-up", "AVX2/SSE");
  for (const filter_entry& f : filters()) {
    for (const char* size : {"320x240", "640x480"}) {
      // This key must be spelled exactly as the label main registers, name/form/size, or the
      // result is not found and its cell shows a dash.
      const auto value = [&](path p) { return results.find(f.name + "/" + path_name(p) + "/" + size); };
      const double* portable = value(path::portable);
      const double* sse = value(path::sse);
      const double* avx2 = value(path::avx2);
      // Leaves out rows that were not run, for instance under --benchmark_filter. An AVX2 result
      // alone does not earn a row.
      if (portable == nullptr && sse == nullptr) continue;
      std::printf("%-28s %-9s", f.name.c_str(), size);
      for (const double* v : {portable, sse, avx2}) {
        if (v)
          std::printf(" %*.3f", v == portable ? 14 : 10, *v);
        else
          std::printf(" %*s", v == portable ? 14 : 10, "-");
      }
      // Above 1 means SSE is faster: 6 ns portable against 2 ns SSE prints 3.00x.
      if (portable && sse)
        std::printf(" %8.2fx", *portable / *sse);
      else
        std::printf(" %9s", "-");
      // Here lower is better: 1 ns AVX2 against 2 ns SSE prints 0.50. As the last column it needs
      // no placeholder.
      if (sse && avx2) std::printf(" %9.2f", *avx2 / *sse);
      std::printf("\n");
    }
  }
  std::printf(
      "(speed-up: portable over SSE; AVX2/SSE: the AVX2 time as a share of the SSE time. At 30 fps a "
      "640x480 frame has about 33 ms on one core for all its processing, and each frame runs three filter "
      "engines)\n");
}

}  // namespace

int main(int argc, char** argv) {
  for (const filter_entry& f : filters())
    for (path p : available_paths()) {
      // Such a filter would run its SSE form on an AVX2 context, so the form check in run() would
      // fail or SSE would be timed twice.
      if (p == path::avx2 && !f.has_avx2_form) continue;
      for (const auto& [width, height] : {std::pair{320, 240}, std::pair{640, 480}}) {
        const std::string label =
            f.name + "/" + path_name(p) + "/" + std::to_string(width) + "x" + std::to_string(height);
        // Everything is captured by value because the lambda runs only after these loops have
        // ended. Width and height use init-captures since they are structured bindings, which
        // C++17 does not let a lambda capture by name.
        benchmark::RegisterBenchmark(label.c_str(), [setup = f.setup, library = f.library_form, width = width,
                                                     height = height, p](benchmark::State& state) {
          run(state, setup, width, height, p, library);
        })->Unit(benchmark::kMicrosecond);
      }
    }
  return tessera::bench::run_with_summary({argv, argv + argc}, print_summary);
}
