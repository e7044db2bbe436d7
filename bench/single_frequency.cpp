// The single-frequency processor on one thread at 640x480 (mode 0x0F01, its
// payload rendered by the test payload builder, the camera's I/Q callable):
// the whole process() with the engine off and with the mode's preset 1,
// the phasekit calls and the callable that the engine-off process() makes,
// called directly, and each stage of process() by its timing scope, in ns
// per pixel, portable, SSE and AVX2 side by side (the narrower forms run in
// child processes). Then the goals, each a ratio of this run (against
// libfreenect2's CPU pipeline at the figures measured outside it), the
// frame's wall time as a share of the frame period, the milliseconds of one
// configure, and what one frame allocates. Nothing is asserted on time.
//
//   bench_single_frequency                            5 interleaved repetitions, medians
//   bench_single_frequency --benchmark_repetitions=1  quicker, noisier

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "camera/compute_iq.h"
#include "payload_builder.h"
#include "per_pixel_results.h"
#include "processing/single_frequency_processor.h"
#include "processor_bench.h"
#include "tessera/performance_monitoring.h"

namespace {

using namespace tessera;
using tessera::bench::per_pixel_results;

constexpr std::uint32_t mode_uid = 0x0F01;
constexpr std::uint32_t timing_bits =
    performance_bits::fine_filter_steps | performance_bits::operations | performance_bits::fine_processing_steps;
constexpr int stage_frames = 20;

const bench::processor_frame& source() {
  static const auto made = bench::render_frame(
      testing::bundle_configuration(mode_uid), testing::image_calibration_entry("tq720a_single", mode_uid),
      {{640, 480}, 476.0f, 476.0f, 319.5f, 239.5f, 0, 0, 0, 0, 0}, testing::wall_at(1000.0));
  return made;
}

// The camera's defaults: int16 planar depth, filtering as asked.
processing_properties properties(bool filtering) {
  processing_properties p;
  p.processing = 1;
  p.filtering = filtering ? 1 : 0;
  p.int16_depth = 1;
  return p;
}

// The calls the engine-off process() makes on this frame, made directly on
// planes of the same size: the I/Q callable, phase and confidence, the
// calibrated corrections and the depth.
void direct_calls(benchmark::State& state) {
  const auto& s = source();
  const std::uint64_t n = s.pixels;
  const auto callable = make_compute_iq_callback(s.configuration);
  std::vector<std::int16_t> i(n), q(n), field(3 * n), depth(n), table(PHASEKIT_CYCLIC_TABLE_SIZE);
  std::vector<std::uint16_t> phase(n), confidence(n);
  std::vector<float> projection(2 * n);
  phasekit_radial_to_cartesian_projection_estimate_scalar(projection.data(), &s.lens, 640, 480);
  phasekit_radial_to_cartesian_vector_field_int16_scalar(projection.data(), field.data(),
                                                         s.configuration.effective_unambiguous_range, n);
  phasekit_parallax_t parallax{};
  const float emitter[16] = {0.00765f, 0.00003f, 0.00115f};
  phasekit_generate_parallax_data_for_int16_vectors_scalar(&parallax, emitter, &s.lens, 0.00001f,
                                                           s.configuration.unambiguous_ranges[0]);
  phasekit_generate_indirect_cyclic_error_12_harmonics_lut_simd(
      table.data(), s.calibration.cyclic_errors.empty() ? std::array<float, 24>{}.data()
                                                        : s.calibration.cyclic_errors[0].coefficients.data());
  const std::uint64_t component = (std::uint64_t{s.configuration.lines_to_skip} * 640 + n) * 4;
  const std::array<const std::uint8_t*, 4> components{s.payload.data(), s.payload.data() + component,
                                                      s.payload.data() + 2 * component,
                                                      s.payload.data() + 3 * component};
  for (auto _ : state) {
    callable(components, i.data(), q.data(), n);
    phasekit_i_and_q_to_phase_and_confidence_simd(i.data(), q.data(), phase.data(), confidence.data(), 0, n);
    phasekit_cyclic_error_correction_lut(phase.data(), phase.data(), table.data(), n);
    phasekit_add_phase_offset_simd(phase.data(), phase.data(), 0, n);
    phasekit_parallax_correction_with_int16_vectors_simd(phase.data(), phase.data(), &parallax, field.data(), n);
    phasekit_phase_to_depth_int16_simd(phase.data(), field.data() + 2 * n, depth.data(), n);
    benchmark::ClobberMemory();
  }
  bench::count_pixels(state, n);
}

void print_summary(const per_pixel_results& r) {
  bench::print_form_heading("ns per pixel, 640x480, one thread");
  bench::print_form_row(r, "process_engine_off", "process(), engine off");
  bench::print_form_row(r, "process_preset1", "process(), preset 1");
  bench::print_form_row(r, "direct_calls", "the engine-off calls, made directly");
  bench::print_stage_rows(r, "stage:off:", "stages of process(), engine off:");
  bench::print_stage_rows(r, "stage:preset1:", "stages of process(), preset 1:");
  std::printf("\ngoals (ratios of this run):\n");
  bench::print_ratio("engine off / direct calls <= 1.5", r.find("process_engine_off/sse"), r.find("direct_calls/sse"),
                     1.5, false);
  bench::print_ratio("preset 1 / engine off <= 2", r.find("process_preset1/sse"), r.find("process_engine_off/sse"), 2.0,
                     false);
  bench::print_ratio("filter engine: portable / SSE >= 3", r.find("stage:preset1:ts_filter::filter/portable"),
                     r.find("stage:preset1:ts_filter::filter/sse"), 3.0, true);
  bench::print_against_anchor(r, "process_preset1", 15.0, "process_engine_off", 15.0, source().pixels);
  bench::print_allocations("preset 1",
                           bench::process_allocations<single_frequency_processor>(source(), properties(true)));
}

}  // namespace

int main(int argc, char** argv) {
  bench::processor_bench program;
  program.register_benchmarks = [](const std::string& form, bool child) {
    for (const bool filtering : {false, true}) {
      benchmark::RegisterBenchmark((std::string(filtering ? "process_preset1/" : "process_engine_off/") + form).c_str(),
                                   [filtering](benchmark::State& state) {
                                     bench::process_frames<single_frequency_processor>(state, source(),
                                                                                       properties(filtering));
                                   })
          ->Unit(benchmark::kMillisecond);
    }
    benchmark::RegisterBenchmark(("direct_calls/" + form).c_str(), direct_calls)->Unit(benchmark::kMillisecond);
    if (!child) bench::register_configure<single_frequency_processor>(source, properties(true));
  };
  program.after_runs = [](per_pixel_results& into) {
    bench::measure_off_and_on<single_frequency_processor>(source(), properties, stage_frames, timing_bits, "preset1",
                                                          into);
  };
  program.summarise = print_summary;
  return bench::run_processor_bench(argc, argv, program);
}
