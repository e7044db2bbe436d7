// The single-frequency processor on one thread at 640x480 (mode 0x0F01, its
// payload rendered by the test payload builder, the camera's I/Q callable):
// the whole process() with the engine off and with the mode's preset 1,
// the phasekit calls and the callable that the engine-off process() makes,
// called directly, and each stage of process() by its timing scope, in ns
// per pixel, SSE beside portable (the portable column runs in a child
// process). Then the goals, each a ratio of this run, the milliseconds of
// one configure, and what one frame allocates. Nothing is asserted on time.
//
//   bench_single_frequency                            5 interleaved repetitions, medians
//   bench_single_frequency --benchmark_repetitions=1  quicker, noisier

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "allocation_counter.h"
#include "camera/compute_iq.h"
#include "payload_builder.h"
#include "per_pixel_results.h"
#include "portable_child.h"
#include "processing/single_frequency_processor.h"
#include "tessera/performance_monitoring.h"
#include "tessera/performance_registry.h"

namespace {

using namespace tessera;
using tessera::bench::per_pixel_results;

constexpr std::uint32_t mode_uid = 0x0F01;
constexpr std::uint32_t timing_bits =
    performance_bits::fine_filter_steps | performance_bits::operations | performance_bits::fine_processing_steps;
constexpr int stage_frames = 20;

// One frame of the mode and everything process() is handed.
struct frame_source {
  configuration_data_t configuration = testing::bundle_configuration(mode_uid);
  calibration_entry calibration = testing::image_calibration_entry("tq720a_single", mode_uid);
  phasekit_intrinsics_t lens{{640, 480}, 476.0f, 476.0f, 319.5f, 239.5f, 0, 0, 0, 0, 0};
  orla_meta_data meta;
  std::vector<std::uint8_t> payload;
  std::vector<std::uint8_t> presets;
  std::uint64_t pixels = std::uint64_t{configuration.native_width} * configuration.native_height;

  frame_source() {
    testing::payload_request request;
    sim::scene::scene scene;
    scene.planes.push_back({{0.0, 0.0, 1.0}, {0.0, 0.0, -1.0}, 1.0});
    request.scene = testing::scene_for_calibration(scene, calibration, {});
    request.lens = lens;
    payload = testing::build_payload(configuration, request);
    meta.extra_data.exposure = static_cast<std::int32_t>(configuration.mode_meta.integration_length * 1e6f);
    meta.laser_temperature = 25.0f;
    meta.sensor_temperature = 25.0f;
    const std::string document = read_presets();
    presets.assign(document.begin(), document.end());
  }

  static std::string read_presets() {
    std::FILE* file = std::fopen(TQ_BUNDLE_DIR "/tq280_filter_presets.json", "rb");
    std::string text;
    if (file == nullptr) return text;
    char buffer[4096];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, file)) > 0;) text.append(buffer, got);
    std::fclose(file);
    return text;
  }

  // The camera's defaults: int16 planar depth, filtering as asked.
  static processing_properties properties(bool filtering) {
    processing_properties p;
    p.processing = 1;
    p.filtering = filtering ? 1 : 0;
    p.int16_depth = 1;
    return p;
  }
};

const frame_source& source() {
  static const frame_source made;
  return made;
}

std::unique_ptr<single_frequency_processor> configured(bool filtering) {
  const auto& s = source();
  auto processor = std::make_unique<single_frequency_processor>(make_compute_iq_callback(s.configuration));
  if (!processor->configure(s.configuration, s.calibration, s.lens, frame_source::properties(filtering), s.presets,
                            nullptr)) {
    std::fprintf(stderr, "configure failed\n");
    std::exit(1);
  }
  return processor;
}

void process_frames(benchmark::State& state, bool filtering) {
  const auto& s = source();
  auto processor = configured(filtering);
  const auto properties = frame_source::properties(filtering);
  for (auto _ : state) {
    const auto result =
        processor->process(s.configuration, s.calibration, s.payload.data(), s.meta, properties, 0, nullptr);
    if (!result.processed || result.status != 0) state.SkipWithError("the frame failed");
    benchmark::ClobberMemory();
  }
  bench::count_pixels(state, s.pixels);
}

// The calls the engine-off process() makes on this frame, made directly on
// planes of the same size: the I/Q callable, phase and confidence, the
// calibrated corrections and the depth.
void direct_calls(benchmark::State& state) {
  const auto& s = source();
  const std::uint64_t n = s.pixels;
  const auto callable = make_compute_iq_callback(s.configuration);
  auto single = configured(false);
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

void configure_mode(benchmark::State& state) {
  const auto& s = source();
  single_frequency_processor processor(make_compute_iq_callback(s.configuration));
  for (auto _ : state) {
    processor.configure(s.configuration, s.calibration, s.lens, frame_source::properties(true), s.presets, nullptr);
  }
}

// ns per pixel of every timing scope of process(), from the registry,
// over `stage_frames` frames; named "stage:<preset>:<scope>".
void measure_stages(bool filtering, per_pixel_results& into) {
  const auto& s = source();
  auto processor = configured(filtering);
  const auto properties = frame_source::properties(filtering);
  auto& registry = performance_registry::instance();
  registry.register_thread();
  performance_monitoring::instance().configure(timing_bits, 0);
  const auto before = registry.build_report_rows();
  for (int k = 0; k < stage_frames; ++k) {
    processor->process(s.configuration, s.calibration, s.payload.data(), s.meta, properties, 0, nullptr);
  }
  performance_monitoring::instance().configure(0, 0);
  // Rows accumulate over the program; the difference is this run's.
  std::map<std::string, std::int64_t> spent;
  for (const auto& [thread, rows] : registry.build_report_rows()) {
    for (const auto& row : rows) spent[row.label] += row.total_ns;
  }
  for (const auto& [thread, rows] : before) {
    for (const auto& row : rows) spent[row.label] -= row.total_ns;
  }
  const std::string prefix = std::string("stage:") + (filtering ? "preset1:" : "off:");
  for (const auto& [scope, ns] : spent) {
    // The child hands its figures back as "name value" lines.
    std::string label = scope;
    std::replace(label.begin(), label.end(), ' ', '_');
    if (ns > 0) into.add(prefix + label, static_cast<double>(ns) / stage_frames / static_cast<double>(s.pixels), true);
  }
}

// Allocations of one frame once the processor is warm: operator new calls
// and blocks of the filter library's allocator.
engine_test::allocation_count frame_allocations() {
  const auto& s = source();
  auto processor = configured(true);
  const auto properties = frame_source::properties(true);
  processor->process(s.configuration, s.calibration, s.payload.data(), s.meta, properties, 0, nullptr);
  const auto before = engine_test::count_allocations();
  processor->process(s.configuration, s.calibration, s.payload.data(), s.meta, properties, 0, nullptr);
  const auto after = engine_test::count_allocations();
  return {after.new_calls - before.new_calls, after.aligned_blocks - before.aligned_blocks};
}

void print_ratio(const char* goal, const double* a, const double* b, double limit, bool at_least) {
  if (a == nullptr || b == nullptr) {
    std::printf("%-58s %10s\n", goal, "-");
    return;
  }
  const double ratio = *a / *b;
  const bool met = at_least ? ratio >= limit : ratio <= limit;
  std::printf("%-58s %9.2fx  %s\n", goal, ratio, met ? "met" : "MISSED");
}

void print_summary(const per_pixel_results& r) {
  std::printf("\n%-58s %10s %10s %9s\n", "ns per pixel, 640x480, one thread", "portable", "SSE", "speed-up");
  const auto row = [&](const std::string& name, const std::string& title) {
    const double* portable = r.find(name + "/portable");
    const double* sse = r.find(name + "/sse");
    std::printf("%-58s", title.c_str());
    for (const double* v : {portable, sse}) {
      if (v)
        std::printf(" %10.3f", *v);
      else
        std::printf(" %10s", "-");
    }
    if (portable && sse) std::printf(" %8.2fx", *portable / *sse);
    std::printf("\n");
  };
  row("process_engine_off", "process(), engine off");
  row("process_preset1", "process(), preset 1");
  row("direct_calls", "the engine-off calls, made directly");
  for (const char* preset : {"off", "preset1"}) {
    std::printf("stages of process(), %s:\n", preset[0] == 'o' ? "engine off" : "preset 1");
    const std::string prefix = std::string("stage:") + preset + ":";
    for (const auto& [name, value] : r.values()) {
      if (name.rfind(prefix, 0) != 0 || !name.ends_with("/sse")) continue;
      const std::string stage = name.substr(0, name.size() - 4);
      row(stage, "  " + stage.substr(prefix.size()));
    }
  }
  std::printf("\ngoals (ratios of this run):\n");
  print_ratio("engine off / direct calls <= 1.5", r.find("process_engine_off/sse"), r.find("direct_calls/sse"), 1.5,
              false);
  print_ratio("preset 1 / engine off <= 2", r.find("process_preset1/sse"), r.find("process_engine_off/sse"), 2.0,
              false);
  print_ratio("filter engine: portable / SSE >= 3", r.find("stage:preset1:ts_filter::filter/portable"),
              r.find("stage:preset1:ts_filter::filter/sse"), 3.0, true);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> arguments(argv, argv + argc);
  const bool child = argc > 1 && arguments[1] == bench::portable_child_flag;
  if (child) arguments.erase(arguments.begin() + 1);
  if (!bench::initialize_with_interleaved_medians(arguments)) return 1;
  const std::string form = child ? "portable" : "sse";

  per_pixel_results collected;
  bool portable_ran = true;
  if (!child) {
    unsetenv("TQ_FORCE_PORTABLE");
    portable_ran = bench::run_portable_child(arguments, collected);
  }
  benchmark::RegisterBenchmark(("process_engine_off/" + form).c_str(), [](benchmark::State& state) {
    process_frames(state, false);
  })->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark(("process_preset1/" + form).c_str(), [](benchmark::State& state) {
    process_frames(state, true);
  })->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark(("direct_calls/" + form).c_str(), direct_calls)->Unit(benchmark::kMillisecond);
  if (!child) benchmark::RegisterBenchmark("configure", configure_mode)->Unit(benchmark::kMillisecond);
  bench::per_pixel_reporter reporter(collected);
  if (child) reporter.SetOutputStream(&std::cerr);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  per_pixel_results stages;
  measure_stages(false, stages);
  measure_stages(true, stages);
  for (const auto& [name, value] : stages.values()) collected.add(name + "/" + form, value, true);

  if (child) {
    for (const auto& [name, value] : collected.values()) std::printf("%s %.6f\n", name.c_str(), value);
    return 0;
  }
  print_summary(collected);
  const auto allocations = frame_allocations();
  std::printf("allocations per frame (preset 1): operator new %llu, aligned blocks %llu (goal: 0)\n",
              static_cast<unsigned long long>(allocations.new_calls),
              static_cast<unsigned long long>(allocations.aligned_blocks));
  if (!portable_ran) std::fprintf(stderr, "the portable run failed\n");
  return portable_ran ? 0 : 1;
}
