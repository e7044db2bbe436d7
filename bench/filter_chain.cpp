// The filter engine's chain on frames of the synthetic scene: ns per pixel
// and frames per second of the whole chain and of each of its steps, for
// each built-in preset and the conversion-only chain, SSE and portable
// side by side; then the budgets that the processors' goal (filtered
// process() at most twice the filter-less one) leaves the chain, against
// phasekit's per-frame calls of a filter-less single-frequency process()
// timed in the same run. Nothing is asserted; the figures are for the
// reader.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "chain_fixture.h"
#include "per_pixel_results.h"
#include "phasekit.h"
#include "scene_figures.h"
#include "scene_planes.h"
#include "tessera/performance_monitoring.h"
#include "tessera/performance_registry.h"
#include "test_modes.h"
#include "tsfilter_internal.h"

namespace {

using namespace tessera;
using namespace tessera::engine_test;

constexpr int frame_count = 4;  // cycled, so that the temporal filters see change

struct scene_set {
  std::vector<scene_frame> frames;
};

// The first call renders both sizes, whichever is asked for, and later calls share the result.
// Callers fetch the frames before their timed loop, so rendering stays out of the figures.
const scene_set& scenes(bool vga) {
  static const auto make = [](bool v) {
    scene_set set;
    scene_request request;
    request.vga = v;
    // The heading in print_scene_figures repeats these scene values as fixed text, so a change
    // here has to be made there as well.
    request.wall_mm = 1200.0;
    request.box_mm = 700.0;
    request.read_noise = 8.0;
    request.supersampling = 2;
    set.frames = render_scenes(request, frame_count);
    return set;
  };
  static const scene_set vga_set = make(true), qvga_set = make(false);
  return vga ? vga_set : qvga_set;
}

struct chain_entry {
  std::string name;
  filter_preset_t preset;
};

// The conversion-only chain holds index 0 and the built-in presets follow in load order.
// print_summary relies on this when it takes index 1.
const std::vector<chain_entry>& chains() {
  static const std::vector<chain_entry> list = [] {
    std::vector<chain_entry> out{{"conversion only", conversion_only_preset()}};
    // The name becomes part of the benchmark's label, so two chains with equal names would share
    // one result. The preset id in front helps to keep them apart.
    for (const auto& p : load_builtin_filter_presets()) out.push_back({std::to_string(p.id) + " " + p.name, p});
    return out;
  }();
  return list;
}

const char* form_name(std::uint8_t form) { return form == TSFILTER_FORM_SSE ? "sse" : "portable"; }
const char* size_name(bool vga) { return vga ? "640x480" : "320x240"; }

// Serves both as the registered benchmark name and as the key print_summary looks results up by,
// for example "chain/conversion only/sse/640x480". Building both here keeps them identical.
std::string label(const chain_entry& c, std::uint8_t form, bool vga) {
  return "chain/" + c.name + "/" + form_name(form) + "/" + size_name(vga);
}

// Each caller gets a new engine, so no temporal history passes from one chain or form to another.
// The scene supplies only the camera; frames must be rendered for the same range that is set here.
std::unique_ptr<ts_filter> engine_for(const filter_preset_t& preset, const scene_frame& scene, std::uint8_t form) {
  auto engine = std::make_unique<ts_filter>(scene.camera, 32001);
  filter::set_simd_form(engine->context(), form);
  engine->current_preset() = preset;
  engine->set_unambiguous_range(scene_range_mm);
  return engine;
}

struct output_planes {
  aligned_image<std::uint16_t> depth, confidence;
};

// The engine and output planes live across all iterations, so temporal filters work with the
// history of earlier frames and construction is not timed. The planes take the first frame's size,
// so all frames of a set must share it.
void run_chain_benchmark(benchmark::State& state, const filter_preset_t& preset, std::uint8_t form, bool vga) {
  const auto& frames = scenes(vga).frames;
  auto engine = engine_for(preset, frames.front(), form);
  output_planes out{aligned_image<std::uint16_t>(frames.front().width, frames.front().height),
                    aligned_image<std::uint16_t>(frames.front().width, frames.front().height)};
  std::size_t f = 0;
  for (auto _ : state) {
    // Successive iterations take frames 0, 1, 2, 3, 0 and so on.
    const scene_frame& frame = frames[f++ % frames.size()];
    benchmark::DoNotOptimize(engine->filter(frame.i.view(), frame.q.view(), out.depth.view(), out.confidence.view()));
  }
  bench::count_pixels(state, frames.front().count());
}

// phasekit's per-frame calls of a filter-less single-frequency process()
// over the same frame: raw to I/Q, I/Q to phase and confidence, phase to
// depth and to planar vertices in int16 and float, in phasekit's SSE form.
void run_reference(benchmark::State& state) {
  const scene_frame& frame = scenes(true).frames.front();
  const std::size_t n = frame.count();
  const auto lens = phasekit::test::lens_640();
  std::vector<float> projection(2 * n);
  // Fills lens.width x lens.height entries of two floats into a buffer sized from the frame, so
  // the test lens must have the frame's dimensions.
  phasekit_radial_to_cartesian_projection_estimate_scalar(projection.data(), &lens.intrinsics, lens.width, lens.height);
  std::vector<std::int16_t> field16(3 * n), i(n), q(n), depth16(n), vertices16(3 * n);
  std::vector<float> field_float(3 * n), depth_float(n), vertices_float(3 * n);
  // The engines take the range in millimetres, the vector fields here take it in metres.
  const float range_m = scene_range_mm / 1000.0f;
  phasekit_radial_to_cartesian_vector_field_int16_scalar(projection.data(), field16.data(), range_m, n);
  phasekit_radial_to_cartesian_vector_field_float_scalar(projection.data(), field_float.data(), range_m, n);
  std::vector<std::uint16_t> phase(n), confidence(n);
  const std::uint8_t* raw = frame.raw.data();
  const std::size_t stride = frame.component_stride_bytes;
  // The four raw components lie one after another, each starting a fixed number of bytes after the
  // previous one.
  const std::uint8_t* const components[4] = {raw, raw + stride, raw + 2 * stride, raw + 3 * stride};
  for (auto _ : state) {
    // The order is a data dependency: I/Q feeds phase, and the phase plane feeds the four depth
    // and vertex calls. Depth uses only the third plane of the vector field, which starts at 2n,
    // while vertices use all three.
    phasekit_orla_1_1_16bits_quads_to_i_and_q_simd(components, i.data(), q.data(), n);
    phasekit_i_and_q_to_phase_and_confidence_simd(i.data(), q.data(), phase.data(), confidence.data(), 0, n);
    phasekit_phase_to_depth_int16_simd(phase.data(), field16.data() + 2 * n, depth16.data(), n);
    phasekit_phase_to_planar_vertices_int16_simd(phase.data(), field16.data(), vertices16.data(), n);
    phasekit_phase_to_depth_float_simd(phase.data(), field_float.data() + 2 * n, depth_float.data(), n);
    phasekit_phase_to_planar_vertices_float_simd(phase.data(), field_float.data(), vertices_float.data(), n);
    benchmark::DoNotOptimize(vertices_float.data());
  }
  bench::count_pixels(state, n);
}

// Scope totals by label (summed over depths) of the rows a run on a fresh
// thread adds: the chain's own timing scopes of each step.
using step_times = std::map<std::string, std::pair<std::int64_t, std::int64_t>>;  // label -> {total ns, count}

// Isolates one run's timings by giving it a thread of its own: the registry is read before and
// after, and only threads that were absent the first time are counted. Without the fresh thread,
// rows of earlier runs would mix into the totals.
step_times steps_of_thread_run(const filter_preset_t& preset, std::uint8_t form, int frames_to_run, bool print_report) {
  auto& registry = performance_registry::instance();
  const auto before = registry.build_report_rows();
  std::thread worker([&] {
    const auto& frames = scenes(true).frames;
    auto engine = engine_for(preset, frames.front(), form);
    output_planes out{aligned_image<std::uint16_t>(frames.front().width, frames.front().height),
                      aligned_image<std::uint16_t>(frames.front().width, frames.front().height)};
    auto& monitoring = performance_monitoring::instance();
    // Switched on only after the frames, engine and planes exist, and off again after the last
    // frame, so that set-up adds no rows.
    monitoring.configure(
        performance_bits::fine_filter_steps | performance_bits::operations | performance_bits::fine_processing_steps,
        0);
    for (int f = 0; f < frames_to_run; ++f) {
      const scene_frame& frame = frames[static_cast<std::size_t>(f) % frames.size()];
      engine->filter(frame.i.view(), frame.q.view(), out.depth.view(), out.confidence.view());
    }
    monitoring.configure(0, 0);
  });
  // The rows are read only after the thread has finished, so they cover every frame.
  worker.join();
  step_times steps;
  for (const auto& [thread, rows] : registry.build_report_rows()) {
    if (before.count(thread) != 0) continue;
    if (print_report) std::printf("%s", performance_registry::print_callstack_view({{thread, rows}}).c_str());
    for (const auto& row : rows) {
      // A label can occur at several call depths; rows of 2 ms and 3 ms under one label add up to
      // 5 ms.
      steps[row.label].first += row.total_ns;
      steps[row.label].second += row.count;
    }
  }
  return steps;
}

// Holds only for 640x480 frames, the one size steps_of_thread_run uses. One millisecond per frame
// is 1,000,000 / 307,200 = 3.26 ns per pixel.
double ns_per_pixel(double ns_per_frame) { return ns_per_frame / (640.0 * 480.0); }

void print_step_tables() {
  constexpr int frames_to_run = 6;
  std::printf("\nSteps of each chain at 640x480 (the chain's timing scopes, %d frames, one thread):\n", frames_to_run);
  std::printf("%-40s %-34s %12s %12s %10s %9s\n", "chain", "step", "portable ns/px", "SSE ns/px", "SSE fps",
              "speed-up");
  for (const chain_entry& c : chains()) {
    const step_times portable = steps_of_thread_run(c.preset, TSFILTER_FORM_PORTABLE, frames_to_run, false);
    const step_times sse = steps_of_thread_run(c.preset, TSFILTER_FORM_SSE, frames_to_run, false);
    // The SSE run decides which steps are listed. A step found only in the portable run is not
    // printed, and one found only in the SSE run shows a portable time and speed-up of zero.
    for (const auto& [step, sse_time] : sse) {
      const auto p = portable.find(step);
      // Divided by frames rather than by the scope's count, so a step entered several times in a
      // frame is charged for all of its entries.
      const double sse_frame_ns = static_cast<double>(sse_time.first) / frames_to_run;
      const double portable_frame_ns = p == portable.end() ? 0.0 : static_cast<double>(p->second.first) / frames_to_run;
      // The frame rate is that of the step alone: 2 ms per frame gives 500 fps, and a portable
      // time of 8 ms then gives a speed-up of 4.00x.
      std::printf("%-40s %-34s %12.3f %12.3f %10.0f %8.2fx\n", c.name.c_str(), step.c_str(),
                  ns_per_pixel(portable_frame_ns), ns_per_pixel(sse_frame_ns),
                  sse_frame_ns > 0.0 ? 1e9 / sse_frame_ns : 0.0,
                  sse_frame_ns > 0.0 ? portable_frame_ns / sse_frame_ns : 0.0);
    }
  }
}

void print_scene_figures() {
  std::printf(
      "\nScene figures at 640x480 (wall 1200 mm, box 700 mm, tap noise 8, supersampling 2; the last of %d "
      "frames):\n",
      frame_count);
  std::printf("%-40s %14s %10s %12s %14s\n", "chain", "mean error mm", "spread mm", "valid share", "flying pixels");
  const auto& frames = scenes(true).frames;
  for (const chain_entry& c : chains()) {
    auto engine = engine_for(c.preset, frames.front(), TSFILTER_FORM_SSE);
    chain_run out;
    // One engine sees all frames in order and each output replaces the last, so the figures
    // describe a temporal filter after it has gathered history. They must be measured against the
    // last frame, the one the remaining output belongs to.
    for (const auto& frame : frames) out = run_chain(*engine, {frame.i, frame.q});
    const wall_figures wall = measure_wall(frames.back(), out.depth, 8);
    const edge_figures edges = measure_edges(frames.back(), out.depth, 50.0, 2);
    std::printf("%-40s %14.2f %10.2f %12.4f %14zu\n", c.name.c_str(), wall.mean_error_mm, wall.spread_mm,
                wall.valid_share, edges.flying_pixels);
  }
}

void print_summary(const bench::per_pixel_results& results) {
  std::printf("\n%-40s %-9s %14s %10s %9s %10s\n", "chain", "size", "portable ns/px", "SSE ns/px", "speed-up",
              "SSE fps");
  for (const chain_entry& c : chains()) {
    for (const bool vga : {true, false}) {
      const double* portable = results.find(label(c, TSFILTER_FORM_PORTABLE, vga));
      const double* sse = results.find(label(c, TSFILTER_FORM_SSE, vga));
      // A command-line filter can leave either form without a result, and the row is then skipped.
      if (portable == nullptr || sse == nullptr) continue;
      const double pixels = vga ? 640.0 * 480.0 : 320.0 * 240.0;
      // At 5 ns per pixel a 640x480 frame takes 1.536 ms, which is 651 fps.
      std::printf("%-40s %-9s %14.3f %10.3f %8.2fx %10.0f\n", c.name.c_str(), size_name(vga), *portable, *sse,
                  *portable / *sse, 1e9 / (*sse * pixels));
    }
  }
  print_step_tables();
  print_scene_figures();
  std::printf("\nPerformance report of one mode1 frame (SSE, 640x480):\n");
  // Called for the printed report only; the returned totals are dropped. Index 1 is the first
  // built-in preset, so a different load order would make the heading above wrong.
  steps_of_thread_run(chains()[1].preset, TSFILTER_FORM_SSE, 1, true);

  // The string must match the name registered in main exactly. If the reference was filtered out
  // of the run, all budgets are omitted, including the speed-up ones that do not use it.
  const double* reference = results.find("reference/phasekit filter-less process/640x480");
  if (reference == nullptr) return;
  const auto sse_of = [&](std::uint32_t id) {
    for (const chain_entry& c : chains()) {
      // The name check keeps the conversion-only chain from being taken for a built-in preset that
      // has the same id.
      if (c.preset.id == id && c.name != "conversion only") return results.find(label(c, TSFILTER_FORM_SSE, true));
    }
    // The cast is needed because every return of the lambda must deduce to the same type, and a
    // bare nullptr would not.
    return static_cast<const double*>(nullptr);
  };
  std::printf(
      "\nBudgets (filtered process() at most twice the filter-less one; reference: phasekit's per-frame calls "
      "of a filter-less single-frequency process(), SSE, 640x480: %.3f ns/px):\n",
      *reference);
  // If filtering may at most double the cost, the filter itself may cost as much as the reference:
  // at 3 ns per pixel for the reference, the post-filter has 3 ns too.
  if (const double* post = sse_of(1)) {
    std::printf("  preset 1 (mode 0x0F01's post-filter): %.3f ns/px = %.2f x reference, budget 1 x: %s\n", *post,
                *post / *reference, *post <= *reference ? "met" : "missed");
  }
  const double* low = sse_of(8);
  const double* high = sse_of(9);
  const double* post3 = sse_of(3);
  // The three engines' times add up, so all three results are needed. For example 2 + 2 + 1.5 =
  // 5.5 ns against a reference of 3 ns is 1.83x and meets the budget.
  if (low && high && post3) {
    const double sum = *low + *high + *post3;
    std::printf("  presets 8 + 9 + 3 (mode 0x1000's three engines): %.3f ns/px = %.2f x reference, budget 2 x: %s\n",
                sum, sum / *reference, sum <= 2.0 * *reference ? "met" : "missed");
  }
  for (const chain_entry& c : chains()) {
    const double* portable = results.find(label(c, TSFILTER_FORM_PORTABLE, true));
    const double* sse = results.find(label(c, TSFILTER_FORM_SSE, true));
    if (portable == nullptr || sse == nullptr) continue;
    // The verdict uses the unrounded ratio, so 2.996 prints as 3.00 and still counts as missed.
    const double speed_up = *portable / *sse;
    std::printf("  %-40s SSE %.2f x portable, budget 3 x: %s\n", c.name.c_str(), speed_up,
                speed_up >= 3.0 ? "met" : "missed");
  }
}

}  // namespace

int main(int argc, char** argv) {
  for (const chain_entry& c : chains()) {
    for (const std::uint8_t form : {TSFILTER_FORM_PORTABLE, TSFILTER_FORM_SSE}) {
      for (const bool vga : {true, false}) {
        // The preset, form and size are captured by value because the benchmark runs after these
        // loops have ended.
        benchmark::RegisterBenchmark(label(c, form, vga).c_str(), [preset = c.preset, form,
                                                                   vga](benchmark::State& state) {
          run_chain_benchmark(state, preset, form, vga);
        })->Unit(benchmark::kMicrosecond);
      }
    }
  }
  benchmark::RegisterBenchmark("reference/phasekit filter-less process/640x480", run_reference)
      ->Unit(benchmark::kMicrosecond);
  // Everything has to be registered before this call, which runs the benchmarks and passes their
  // results to print_summary.
  return bench::run_with_summary({argv, argv + argc}, print_summary);
}
