// The dual-frequency processor on one thread at 640x480 (mode 0x1000) and
// 320x240 (mode 0x5902), payloads rendered by the test payload builder, the
// camera's I/Q callable: the whole process() with the mode's default presets
// (pre-filters 8 and 9, post-filter 3) and with the engines off, the
// phasekit calls and the callable that the engines-off process() makes,
// called directly, and each stage of process() at 640x480 by its timing
// scope, in ns per pixel, portable, SSE and AVX2 side by side (the narrower
// forms run in child processes). Then the goals, each a ratio of this run
// (against libfreenect2's CPU pipeline at the figures measured outside it),
// the frame's wall time as a share of the frame period, the milliseconds of
// one configure, and what one frame allocates. The pool1 and pool4 rows
// time the whole process() at 640x480 on one and four band workers in wall
// time (their per_px is wall time per frame over pixels), with the wall as
// a share of the frame period and pool4 over pool1, then each stage's wall
// on one and four workers with its share of the four-worker frame (where
// the pooled wall goes). Nothing is asserted on time.
//
//   bench_dual_frequency                            5 interleaved repetitions, medians
//   bench_dual_frequency --benchmark_repetitions=1  quicker, noisier

#include <benchmark/benchmark.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "camera/compute_iq.h"
#include "payload_builder.h"
#include "per_pixel_results.h"
#include "processing/dual_frequency_processor.h"
#include "processor_bench.h"
#include "tessera/performance_monitoring.h"

namespace {

using namespace tessera;
using tessera::bench::per_pixel_results;

constexpr std::uint32_t timing_bits =
    performance_bits::fine_filter_steps | performance_bits::operations | performance_bits::fine_processing_steps;
constexpr int stage_frames = 10;
constexpr std::uint32_t tq590a_software_id = 0x00500501;
// The band workers of the pooled rows.
constexpr std::int32_t pooled_workers = 4;

// A frame of the mode showing a wall at 2 m with the errors of a two-entry
// calibration, through a pinhole of focal length 0.75 x width.
bench::processor_frame make_frame(std::uint32_t uid, std::uint32_t software_id) {
  auto configuration = testing::bundle_configuration(uid, software_id);
  const float width = static_cast<float>(configuration.native_width);
  const float height = static_cast<float>(configuration.native_height);
  const phasekit_intrinsics_t lens{{configuration.native_width, configuration.native_height},
                                   0.75f * width,
                                   0.75f * width,
                                   0.5f * (width - 1.0f),
                                   0.5f * (height - 1.0f),
                                   0,
                                   0,
                                   0,
                                   0,
                                   0};
  return bench::render_frame(std::move(configuration), testing::calibration_with_errors(2, 2), lens,
                             testing::wall_at(2000.0));
}

const bench::processor_frame& vga() {
  static const auto made = make_frame(0x1000, 0x00200201u);
  return made;
}
const bench::processor_frame& qvga() {
  static const auto made = make_frame(0x5902, tq590a_software_id);
  return made;
}

// The camera's defaults (int16 planar depth), the engines as asked.
processing_properties properties(bool engines) {
  processing_properties p;
  p.processing = engines ? 1 : 0;
  p.filtering = engines ? 1 : 0;
  p.int16_depth = 1;
  return p;
}

// The calls the engines-off process() makes on this frame, made directly on
// planes of the same size: per frequency the I/Q callable, phase and
// confidence and the calibrated corrections; then the depth of the
// dealiased phase.
void direct_calls(benchmark::State& state, const bench::processor_frame& s) {
  const auto& c = s.configuration;
  const std::uint64_t n = s.pixels;
  const auto callable = make_compute_iq_callback(c);
  std::vector<std::int16_t> i(n), q(n), field(3 * n), depth(n), map(n);
  std::array<std::vector<std::int16_t>, 2> tables{std::vector<std::int16_t>(PHASEKIT_CYCLIC_TABLE_SIZE),
                                                  std::vector<std::int16_t>(PHASEKIT_CYCLIC_TABLE_SIZE)};
  std::vector<std::uint16_t> phase(n), confidence(n);
  std::vector<float> projection(2 * n);
  phasekit_radial_to_cartesian_projection_estimate_scalar(projection.data(), &s.lens,
                                                          static_cast<std::int32_t>(c.native_width),
                                                          static_cast<std::int32_t>(c.native_height));
  phasekit_radial_to_cartesian_vector_field_int16_scalar(projection.data(), field.data(), c.effective_unambiguous_range,
                                                         n);
  phasekit_gradient_distortion_correction_map_scalar(s.calibration.gradient_errors[0].coefficients.data(), map.data(),
                                                     static_cast<std::int32_t>(c.native_width),
                                                     static_cast<std::int32_t>(c.native_height));
  std::array<phasekit_parallax_t, 2> parallax{};
  const float emitter[16] = {0.00765f, 0.00003f, 0.00115f};
  for (std::size_t f = 0; f < 2; ++f) {
    phasekit_generate_parallax_data_for_int16_vectors_scalar(&parallax[f], emitter, &s.lens, 0.00001f,
                                                             c.unambiguous_ranges[f]);
    phasekit_generate_indirect_cyclic_error_12_harmonics_lut_simd(tables[f].data(),
                                                                  s.calibration.cyclic_errors[f].coefficients.data());
  }
  // Microframe f at f x S, component k at phase_steps[4f + k] component
  // strides into it.
  const std::uint64_t microframe = c.payload_size / (std::uint64_t{c.number_of_microframes} * c.accumulation_size);
  const std::uint64_t component = (std::uint64_t{c.lines_to_skip} * c.native_width + n) * c.bytes_per_pixel;
  std::array<std::array<const std::uint8_t*, 4>, 2> components{};
  for (std::size_t f = 0; f < 2; ++f) {
    for (std::size_t k = 0; k < 4; ++k) {
      components[f][k] = s.payload.data() + f * microframe + c.phase_steps[4 * f + k] * component;
    }
  }
  for (auto _ : state) {
    for (std::size_t f = 0; f < 2; ++f) {
      callable(components[f], i.data(), q.data(), n);
      phasekit_i_and_q_to_phase_and_confidence_simd(i.data(), q.data(), phase.data(), confidence.data(), 0, n);
      phasekit_cyclic_error_correction_lut(phase.data(), phase.data(), tables[f].data(), n);
      phasekit_add_phase_offset_simd(phase.data(), phase.data(), 0, n);
      phasekit_gradient_distortion_correction_simd(phase.data(), map.data(), phase.data(), n);
      phasekit_parallax_correction_with_int16_vectors_simd(phase.data(), phase.data(), &parallax[f], field.data(), n);
    }
    phasekit_phase_to_depth_int16_simd(phase.data(), field.data() + 2 * n, depth.data(), n);
    benchmark::ClobberMemory();
  }
  bench::count_pixels(state, n);
}

void print_summary(const per_pixel_results& r) {
  bench::print_form_heading("ns per pixel, one thread");
  for (const char* size : {"640x480", "320x240"}) {
    const std::string suffix = std::string("_") + size;
    bench::print_form_row(r, "process_default" + suffix, std::string("process(), default presets, ") + size);
    bench::print_form_row(r, "process_engines_off" + suffix, std::string("process(), engines off, ") + size);
    bench::print_form_row(r, "direct_calls" + suffix, std::string("the engines-off calls, made directly, ") + size);
  }
  bench::print_stage_rows(r, "stage:off:", "stages of process() at 640x480, engines off:");
  bench::print_stage_rows(r, "stage:default:", "stages of process() at 640x480, default presets:");
  std::printf("\ngoals (ratios of this run, 640x480):\n");
  bench::print_ratio("engines off / direct calls <= 2", r.find("process_engines_off_640x480/sse"),
                     r.find("direct_calls_640x480/sse"), 2.0, false);
  bench::print_ratio("default presets / engines off <= 2", r.find("process_default_640x480/sse"),
                     r.find("process_engines_off_640x480/sse"), 2.0, false);
  // The scope covers the three engines: both pre-filters and the post-filter.
  bench::print_ratio("filter engines: portable / SSE >= 3", r.find("stage:default:ts_filter::filter/portable"),
                     r.find("stage:default:ts_filter::filter/sse"), 3.0, true);
  bench::print_against_anchor(r, "process_default_640x480", 8.0, "process_engines_off_640x480", 10.0, vga().pixels);
  std::printf("\nframe wall time at 640x480, one and %d workers, as a share of the 30 fps period (33.3 ms):\n",
              pooled_workers);
  bench::print_pooled_walls(r, "process_default_640x480", pooled_workers, 0.3, 0.2, vga().pixels);
  bench::print_pooled_walls(r, "process_engines_off_640x480", pooled_workers, 0.0, 0.0, vga().pixels);
  bench::print_pooled_stage_rows(r, "stage:pool1:", "stage:pool4:", "dual_frequency_processor::process",
                                 "\nwall ns per pixel of the stages at 640x480, default presets, one and four workers, "
                                 "and each stage's share of the four-worker frame:");
  bench::print_allocations("default presets",
                           bench::process_allocations<dual_frequency_processor>(vga(), properties(true)));
  bench::print_allocations("default presets, four workers",
                           bench::process_allocations<dual_frequency_processor>(vga(), properties(true),
                                                                                pooled_workers));
}

// process() at 640x480 on one and on `workers` band workers, in wall time.
void register_pooled(std::int32_t workers) {
  const std::string suffix = "_640x480/pool" + std::to_string(workers);
  benchmark::RegisterBenchmark(("process_default" + suffix).c_str(), [workers](benchmark::State& state) {
    bench::process_frames<dual_frequency_processor>(state, vga(), properties(true), workers);
  })->UseRealTime()->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark(("process_engines_off" + suffix).c_str(), [workers](benchmark::State& state) {
    bench::process_frames<dual_frequency_processor>(state, vga(), properties(false), workers);
  })->UseRealTime()->Unit(benchmark::kMillisecond);
}

void register_mode(const std::string& form, const std::string& size, const bench::processor_frame& (*source)()) {
  const std::string suffix = "_" + size + "/" + form;
  benchmark::RegisterBenchmark(("process_default" + suffix).c_str(), [source](benchmark::State& state) {
    bench::process_frames<dual_frequency_processor>(state, source(), properties(true));
  })->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark(("process_engines_off" + suffix).c_str(), [source](benchmark::State& state) {
    bench::process_frames<dual_frequency_processor>(state, source(), properties(false));
  })->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark(("direct_calls" + suffix).c_str(), [source](benchmark::State& state) {
    direct_calls(state, source());
  })->Unit(benchmark::kMillisecond);
}

}  // namespace

int main(int argc, char** argv) {
  bench::processor_bench program;
  // The pooled stages in the widest form only: the children's narrower
  // forms would only slow the run.
  static bool widest_form = false;
  program.register_benchmarks = [](const std::string& form, bool child) {
    register_mode(form, "640x480", vga);
    register_mode(form, "320x240", qvga);
    if (child) return;
    widest_form = true;
    bench::register_configure<dual_frequency_processor>(vga, properties(true));
    register_pooled(1);
    register_pooled(pooled_workers);
  };
  program.after_runs = [](per_pixel_results& into) {
    bench::measure_off_and_on<dual_frequency_processor>(vga(), properties, stage_frames, timing_bits, "default", into);
    if (!widest_form) return;
    bench::measure_process_stages<dual_frequency_processor>(vga(), properties(true), stage_frames, timing_bits,
                                                            "stage:pool1:", into, 1);
    bench::measure_process_stages<dual_frequency_processor>(vga(), properties(true), stage_frames, timing_bits,
                                                            "stage:pool4:", into, pooled_workers);
  };
  program.summarise = print_summary;
  return bench::run_processor_bench(argc, argv, program);
}
