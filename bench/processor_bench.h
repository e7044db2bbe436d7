#pragma once

// What the depth-processor benchmarks share: the stages of process() read
// from the timing registry, allocations of one frame, the table of the
// portable, SSE and AVX2 columns with their goals, and the program around
// them that runs the narrower columns in children (portable_child.h).

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "acquisition/frame_meta_data.h"
#include "camera/compute_iq.h"
#include "config/records/configuration_data.h"
#include "per_pixel_results.h"
#include "processing/calibration_tables.h"
#include "processing/processor.h"
#include "sim/scene/scene.h"

namespace tessera::bench {

// ns per pixel of every timing scope that `frames` calls of `frame` open
// under `bits`, named prefix + scope (blanks as '_').
void measure_stages(const std::function<void()>& frame, int frames, std::uint64_t pixels, std::uint32_t bits,
                    const std::string& prefix, per_pixel_results& into);

// operator new calls and filter-library blocks of one call of `frame`
// (the program links the engine tests' allocation_counter.cpp).
struct frame_allocations {
  std::uint64_t new_calls = 0;
  std::uint64_t aligned_blocks = 0;
};
frame_allocations allocations_of(const std::function<void()>& frame);
// "allocations per frame (<what>): ... (goal: 0)".
void print_allocations(const char* what, const frame_allocations& allocations);

// The heading of the form columns.
void print_form_heading(const char* title);
// "<title> <portable> <SSE> <AVX2> <speed-up>" of the results name/portable,
// name/sse and name/avx2; the speed-up is portable over the widest.
void print_form_row(const per_pixel_results& results, const std::string& name, const std::string& title);
// The figure of `name` in the widest form measured (AVX2, else SSE).
const double* widest_form(const per_pixel_results& results, const std::string& name);

// libfreenect2's CPU depth pipeline (512 x 424, three frequencies), timed
// outside this program on a quiet core of this machine kind: ns per pixel
// with its bilateral and edge-aware filters, and without.
inline constexpr double anchor_with_filters = 440.0;
inline constexpr double anchor_without_filters = 120.0;

// The anchor's ns per pixel over the widest form's of the row `filtered`
// (with filters) and of `unfiltered` against their goals, then the wall time
// of a frame of `pixels` of each on one worker as a share of the 30 fps
// frame period.
void print_against_anchor(const per_pixel_results& results, const std::string& filtered, double filtered_goal,
                          const std::string& unfiltered, double unfiltered_goal, std::uint64_t pixels);
// The wall time of a frame of the rows `name`/pool1 and `name`/pool<workers>
// (one and `workers` band workers) as shares of the 30 fps period, and the
// pooled wall over the one-worker wall against `ratio_goal` (none: 0).
void print_pooled_walls(const per_pixel_results& results, const std::string& name, int workers, double ratio_goal,
                        double period_goal, std::uint64_t pixels);
// The heading, then one row a stage measured under `prefix`.
void print_stage_rows(const per_pixel_results& results, const std::string& prefix, const std::string& heading);
// The heading, then per stage its wall per pixel (widest form) under
// `single` (one worker) and `pooled` (several), their ratio and the pooled
// stage's share of the pooled `whole` stage: where the pooled wall goes.
void print_pooled_stage_rows(const per_pixel_results& results, const std::string& single, const std::string& pooled,
                             const std::string& whole, const std::string& heading);
// a / b against its limit: "met" or "MISSED".
void print_ratio(const char* goal, const double* a, const double* b, double limit, bool at_least);

// The program: registers the benchmarks of `form` (the widest, "avx2" or
// "sse"; "portable" or "sse" in a child), runs them, adds what `after_runs`
// measures, then, in the parent, hands everything to `summarise`. The exit
// code.
struct processor_bench {
  std::function<void(const std::string& form, bool child)> register_benchmarks;
  std::function<void(per_pixel_results& into)> after_runs;
  std::function<void(const per_pixel_results& results)> summarise;
};
int run_processor_bench(int argc, char** argv, const processor_bench& bench);

// One frame of a mode and everything configure and process() are handed.
struct processor_frame {
  configuration_data_t configuration;
  calibration_entry calibration;
  phasekit_intrinsics_t lens{};
  orla_meta_data meta;
  std::vector<std::uint8_t> payload;
  std::vector<std::uint8_t> presets;
  std::uint64_t pixels = 0;
};

// A frame of `configuration` showing `scene` (with the errors of
// `calibration`) through `lens`, at the mode's own exposure and 25 degrees,
// with the built-in bundle's presets document.
processor_frame render_frame(configuration_data_t configuration, calibration_entry calibration,
                             const phasekit_intrinsics_t& lens, const sim::scene::scene& scene);

// A processor of the frame's mode with the camera's callable and `workers`
// band workers (one: the single-thread rows), configured with
// `properties`; exits when configure refuses.
template <typename Processor>
std::unique_ptr<Processor> configured(const processor_frame& frame, const processing_properties& properties,
                                      std::int32_t workers = 1) {
  auto made = std::make_unique<Processor>(make_compute_iq_callback(frame.configuration), workers);
  tq720_error_details_t error{};
  if (!made->configure(frame.configuration, frame.calibration, frame.lens, properties, frame.presets, &error)) {
    std::fprintf(stderr, "configure failed: %s\n", error.message);
    std::exit(1);
  }
  return made;
}

inline void process_once(processor& target, const processor_frame& frame, const processing_properties& properties) {
  target.process(frame.configuration, frame.calibration, frame.payload.data(), frame.meta, properties, 0, nullptr);
}

// The whole process() per frame.
template <typename Processor>
void process_frames(benchmark::State& state, const processor_frame& frame, const processing_properties& properties,
                    std::int32_t workers = 1) {
  auto target = configured<Processor>(frame, properties, workers);
  for (auto _ : state) {
    const auto result = target->process(frame.configuration, frame.calibration, frame.payload.data(), frame.meta,
                                        properties, 0, nullptr);
    if (!result.processed || result.status != 0) state.SkipWithError("the frame failed");
    benchmark::ClobberMemory();
  }
  count_pixels(state, frame.pixels);
}

// One configure per iteration.
template <typename Processor>
void configure_frames(benchmark::State& state, const processor_frame& frame, const processing_properties& properties) {
  Processor target(make_compute_iq_callback(frame.configuration), 1);
  for (auto _ : state) {
    target.configure(frame.configuration, frame.calibration, frame.lens, properties, frame.presets, nullptr);
  }
}

// measure_stages over `frames` frames of process() on
// `workers` band workers.
template <typename Processor>
void measure_process_stages(const processor_frame& frame, const processing_properties& properties, int frames,
                            std::uint32_t bits, const std::string& prefix, per_pixel_results& into,
                            std::int32_t workers = 1) {
  auto target = configured<Processor>(frame, properties, workers);
  measure_stages([&] { process_once(*target, frame, properties); }, frames, frame.pixels, bits, prefix, into);
}

// The stages with the engines off ("stage:off:") and on ("stage:<on>:"),
// `properties(on)` giving each run's properties.
template <typename Processor>
void measure_off_and_on(const processor_frame& frame, processing_properties (*properties)(bool), int frames,
                        std::uint32_t bits, const std::string& on, per_pixel_results& into) {
  measure_process_stages<Processor>(frame, properties(false), frames, bits, "stage:off:", into);
  measure_process_stages<Processor>(frame, properties(true), frames, bits, "stage:" + on + ":", into);
}

// The "configure" benchmark, in milliseconds.
template <typename Processor>
void register_configure(const processor_frame& (*frame)(), const processing_properties& properties) {
  benchmark::RegisterBenchmark("configure", [frame, properties](benchmark::State& state) {
    configure_frames<Processor>(state, frame(), properties);
  })->Unit(benchmark::kMillisecond);
}

// Allocations of one frame once the processor is warm.
template <typename Processor>
frame_allocations process_allocations(const processor_frame& frame, const processing_properties& properties,
                                      std::int32_t workers = 1) {
  auto target = configured<Processor>(frame, properties, workers);
  process_once(*target, frame, properties);
  return allocations_of([&] { process_once(*target, frame, properties); });
}

}  // namespace tessera::bench
