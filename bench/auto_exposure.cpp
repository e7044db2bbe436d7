// Auto exposure and blockage detection against the frame they judge: one
// 640x480 frame of mode 0x0F01 (a wall at 1 m, rendered by the payload
// builder), each algorithm as the processors drive it per frame (configure,
// then process) with the bundle's 3x3 subsampling and with 1x1, the
// blockage detector over that frame's depth, and the engine-off process()
// of the same frame with the camera's I/Q callable. The summary prints ms
// per frame, ns per pixel, and the goal: each algorithm at 3x3 plus the
// blockage detector within 10 % of that process().
//
//   bench_auto_exposure
//   bench_auto_exposure --benchmark_repetitions=1    quicker, noisier

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "builtin_bundle.h"
#include "camera/compute_iq.h"
#include "payload_builder.h"
#include "per_pixel_results.h"
#include "processing/blockage_detector.h"
#include "processing/single_frequency_processor.h"
#include "tessera/log_manager.h"

namespace {

using namespace tessera;

constexpr std::uint32_t mode_uid = 0x0F01;

struct frame {
  configuration_data_t configuration = testing::bundle_configuration(mode_uid);
  std::vector<std::uint8_t> payload;
  orla_meta_data meta;
  processing_properties properties;
  std::unique_ptr<single_frequency_processor> processor;
  std::vector<std::int32_t> exposures;
  std::uint64_t pixels = std::uint64_t{configuration.native_width} * configuration.native_height;

  frame() {
    testing::payload_request request;
    request.scene.planes.push_back({{0.0, 0.0, 1.0}, {0.0, 0.0, -1.0}, 1.0});
    payload = testing::build_payload(configuration, request);
    exposures.assign(configuration.available_exposures.begin(), configuration.available_exposures.end());
    meta.extra_data.exposure = exposures[exposures.size() / 2];
    meta.laser_temperature = meta.sensor_temperature = 25.0f;
    properties.processing = 1;
    properties.int16_depth = 1;
    properties.float_depth = 1;
    processor = std::make_unique<single_frequency_processor>(make_compute_iq_callback(configuration));
    phasekit_intrinsics_t lens{};
    lens.fx = lens.fy = static_cast<float>(configuration.native_width);
    lens.cx = 0.5f * static_cast<float>(configuration.native_width - 1);
    lens.cy = 0.5f * static_cast<float>(configuration.native_height - 1);
    if (!processor->configure(configuration, {}, lens, properties, {}, nullptr)) {
      std::fprintf(stderr, "bench_auto_exposure: the processor refuses mode 0x%04X\n", mode_uid);
      std::abort();
    }
  }
};

frame& shared_frame() {
  // The built-in bundle registers itself once its object is linked in.
  benchmark::DoNotOptimize(bundle::builtin_bundle().size());
  static frame instance;
  return instance;
}

void process_engine_off(benchmark::State& state) {
  frame& f = shared_frame();
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        f.processor->process(f.configuration, {}, f.payload.data(), f.meta, f.properties, 0, nullptr));
  }
  bench::count_pixels(state, f.pixels);
}
BENCHMARK(process_engine_off)->Unit(benchmark::kMillisecond);

std::string algorithm_name(int id, int ratio) {
  return "algo0" + std::to_string(id) + "_" + std::to_string(ratio) + "x" + std::to_string(ratio);
}

void algorithm(benchmark::State& state, int id, int ratio) {
  frame& f = shared_frame();
  configuration_data_t configuration = f.configuration;
  auto& parameters = configuration.auto_exposure_parameters;
  parameters.algo_id = id;
  parameters.subsampling_ratio_x = parameters.subsampling_ratio_y = static_cast<std::uint32_t>(ratio);
  auto control = create_auto_exposure(configuration);
  // The ladders take the frame's exposure when it is one of their rungs.
  const exposure_range range{f.exposures.front(), f.exposures.back()};
  if (!control || !control->configure(configuration, parameters, range)) {
    state.SkipWithError("the mode is refused");
    return;
  }
  orla_meta_data meta = f.meta;
  if (!control->exposures().empty()) meta.extra_data.exposure = control->exposures()[4];
  for (auto _ : state) {
    control->configure(configuration, parameters, range);
    benchmark::DoNotOptimize(control->process(f.payload.data(), meta));
  }
  bench::count_pixels(state, f.pixels);
}
const bool algorithms_registered = [] {
  for (const int id : {0, 1, 2}) {
    for (const int ratio : {3, 1}) {
      benchmark::RegisterBenchmark(algorithm_name(id, ratio).c_str(), algorithm, id, ratio)
          ->Unit(benchmark::kMillisecond);
    }
  }
  return true;
}();

// The detector over the frame's float depth, its unfiltered snapshots
// standing in by the frame's own 16-bit depth and a flat confidence.
void detect_blockage(benchmark::State& state) {
  frame& f = shared_frame();
  const processor_output_t& output = *f.processor->output();
  f.processor->process(f.configuration, {}, f.payload.data(), f.meta, f.properties, 0, nullptr);
  const auto& depth16 = output.planes[processor_output_t::depth_int16];
  const auto& depth = output.planes[processor_output_t::depth_float];
  const std::vector<float> confidence(f.pixels, 1.0f);
  const image_view<const std::uint16_t> unfiltered{f.configuration.native_width, f.configuration.native_height,
                                                   f.pixels, static_cast<const std::uint16_t*>(depth16.data)};
  const image_view<const float> confidence_view{f.configuration.native_width, f.configuration.native_height, f.pixels,
                                                confidence.data()};
  // The mode's own window (the centre quarter).
  const configuration_data_t& configuration = f.configuration;
  const plane_placement placement =
      plane_placement::of({0, 0, configuration.native_width, configuration.native_height});
  std::uint8_t blocked = 0;
  std::uint16_t counter = 0;
  for (auto _ : state) {
    blockage_detector detector(unfiltered, confidence_view, blocked, counter);
    detector.collect(configuration.detect_blk_parameters.roi, static_cast<const float*>(depth.data), placement);
    benchmark::DoNotOptimize(detector.decide(configuration, f.meta));
  }
  bench::count_pixels(state, f.pixels);
}
BENCHMARK(detect_blockage)->Unit(benchmark::kMillisecond);

void summarise(const bench::per_pixel_results& results) {
  const double* process = results.find("process_engine_off");
  const double* blockage = results.find("detect_blockage");
  if (process == nullptr || blockage == nullptr) return;
  const double pixels = static_cast<double>(shared_frame().pixels);
  std::printf("\n%-34s %10s %10s %14s\n", "640x480, mode 0x0F01", "ms/frame", "ns/px", "+ blockage");
  std::printf("%-34s %10.3f %10.2f\n", "process(), engine off", *process * pixels / 1e6, *process);
  std::printf("%-34s %10.3f %10.2f\n", "detect_blockage", *blockage * pixels / 1e6, *blockage);
  for (const int id : {0, 1, 2}) {
    for (const int ratio : {3, 1}) {
      const std::string name = algorithm_name(id, ratio);
      const double* ns = results.find(name);
      if (ns == nullptr) continue;
      const double share = (*ns + *blockage) / *process;
      std::printf("%-34s %10.3f %10.2f %13.1f%%%s\n", name.c_str(), *ns * pixels / 1e6, *ns, 100.0 * share,
                  ratio == 3 ? (share <= 0.10 ? "  goal <= 10 % met" : "  goal <= 10 % MISSED") : "");
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  // One info line per detection would drown the table.
  tessera::log_manager::instance().set_level(spdlog::level::warn);
  return tessera::bench::run_with_summary(std::vector<std::string>(argv, argv + argc), summarise);
}
