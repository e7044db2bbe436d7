/*
 * Measures depth processors per pixel in up to three vector forms and prints the figures against
 * goals. The program function has two roles: a parent collects the narrower forms from child runs,
 * runs its own benchmarks and hands the lot to the summary, while a child prints its figures as
 * plain lines for the parent. Figures are joined by name, with the form as a suffix such as
 * "/sse"; the printing functions build these names and treat a missing figure as a null pointer.
 * Stage times are the difference of two readings of the timing registry.
 */
#include "processor_bench.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <utility>

#include "allocation_counter.h"
#include "payload_builder.h"
#include "portable_child.h"
#include "tessera/performance_monitoring.h"
#include "tessera/performance_registry.h"
#include "tq/cpu.h"

namespace tessera::bench {

void measure_stages(const std::function<void()>& frame, int frames, std::uint64_t pixels, std::uint32_t bits,
                    const std::string& prefix, per_pixel_results& into) {
  auto& registry = performance_registry::instance();
  registry.register_thread();
  performance_monitoring::instance().configure(bits, 0);
  // Read once timing is configured and right before the frames, so that what the registry already
  // holds can be subtracted below.
  const auto before = registry.build_report_rows();
  for (int k = 0; k < frames; ++k) frame();
  performance_monitoring::instance().configure(0, 0);
  // Rows accumulate over the program; the difference is this run's.
  std::map<std::string, std::int64_t> spent;
  // Rows are merged by label alone, so one scope's time on several threads becomes one sum.
  for (const auto& [thread, rows] : registry.build_report_rows()) {
    for (const auto& row : rows) spent[row.label] += row.total_ns;
  }
  for (const auto& [thread, rows] : before) {
    for (const auto& row : rows) spent[row.label] -= row.total_ns;
  }
  for (const auto& [scope, ns] : spent) {
    // The child hands its figures back as "name value" lines.
    std::string label = scope;
    // A blank would end the name early in run_child, and the failed number after it would stop the
    // reading of all later lines.
    std::replace(label.begin(), label.end(), ' ', '_');
    // Scopes that gained no time in this run are left out. For the others, 2,000,000 ns over 10
    // frames of 100,000 pixels give 2 ns per pixel.
    if (ns > 0) into.add(prefix + label, static_cast<double>(ns) / frames / static_cast<double>(pixels), true);
  }
}

// Both readings are running totals. Wrapping a lambda in the std::function may itself allocate,
// but that happens before the first reading and is not counted.
frame_allocations allocations_of(const std::function<void()>& frame) {
  const auto before = engine_test::count_allocations();
  frame();
  const auto after = engine_test::count_allocations();
  return {after.new_calls - before.new_calls, after.aligned_blocks - before.aligned_blocks};
}

void print_allocations(const char* what, const frame_allocations& allocations) {
  std::printf("allocations per frame (%s): operator new %llu, aligned blocks %llu (goal: 0)\n", what,
              static_cast<unsigned long long>(allocations.new_calls),
              static_cast<unsigned long long>(allocations.aligned_blocks));
}

// The column widths match those of print_form_row, whose speed-up is eight characters and an "x".
void print_form_heading(const char* title) {
  std::printf("\n%-58s %10s %10s %10s %9s\n", title, "portable", "SSE", "AVX2", "speed-up");
}

// Null when neither form was measured; the portable figure is not used in their place.
const double* widest_form(const per_pixel_results& results, const std::string& name) {
  const double* avx2 = results.find(name + "/avx2");
  return avx2 ? avx2 : results.find(name + "/sse");
}

void print_against_anchor(const per_pixel_results& results, const std::string& filtered, double filtered_goal,
                          const std::string& unfiltered, double unfiltered_goal, std::uint64_t pixels) {
  std::printf(
      "\nagainst libfreenect2's CPU pipeline (%.0f ns/px with its filters, %.0f without; widest form, one core):\n",
      anchor_with_filters, anchor_without_filters);
  const struct {
    const std::string& row;
    double anchor;
    double goal;
  } rows[] = {{filtered, anchor_with_filters, filtered_goal}, {unfiltered, anchor_without_filters, unfiltered_goal}};
  for (const auto& row : rows) {
    char goal[120];
    std::snprintf(goal, sizeof goal, "%s: anchor / ours >= %.0f", row.row.c_str(), row.goal);
    // A row without an AVX2 or SSE figure passes a null divisor, which print_ratio shows as a
    // dash.
    print_ratio(goal, &row.anchor, widest_form(results, row.row), row.goal, true);
  }
  constexpr double frame_period_ns = 1e9 / 30.0;
  std::printf("frame wall time, one worker, as a share of the 30 fps period (33.3 ms):\n");
  for (const auto& row : rows) {
    const double* ns_per_pixel = widest_form(results, row.row);
    if (ns_per_pixel == nullptr) continue;
    // At 40 ns per pixel, a frame of 512 x 424 = 217,088 pixels takes 8.68 ms, or 0.261 of the
    // period.
    const double wall_ns = *ns_per_pixel * static_cast<double>(pixels);
    std::printf("  %-56s %9.2f ms %9.3f\n", row.row.c_str(), wall_ns / 1e6, wall_ns / frame_period_ns);
  }
}

void print_pooled_walls(const per_pixel_results& results, const std::string& name, int workers, double ratio_goal,
                        double period_goal, std::uint64_t pixels) {
  constexpr double frame_period_ns = 1e9 / 30.0;
  const std::string single = name + "/pool1";
  const std::string pooled = name + "/pool" + std::to_string(workers);
  // The pool rows are looked up without a form suffix, so widest_form does not apply here.
  const double* one = results.find(single);
  const double* many = results.find(pooled);
  for (const auto& [row, ns_per_pixel] : {std::pair{&single, one}, std::pair{&pooled, many}}) {
    if (ns_per_pixel == nullptr) continue;
    const double wall_ns = *ns_per_pixel * static_cast<double>(pixels);
    std::printf("  %-56s %9.2f ms %9.3f of the period\n", row->c_str(), wall_ns / 1e6, wall_ns / frame_period_ns);
  }
  char goal[160];
  // A period goal of 0 switches this check off, and so does a missing pooled row.
  if (period_goal > 0.0 && many != nullptr) {
    const double share = *many * static_cast<double>(pixels) / frame_period_ns;
    std::snprintf(goal, sizeof goal, "%s: wall / period <= %.1f", pooled.c_str(), period_goal);
    std::printf("%-58s %9.3f   %s\n", goal, share, share <= period_goal ? "met" : "MISSED");
  }
  // With a goal the line is printed even when a figure is missing, as a dash. Without one, both
  // figures are needed. A pooled 12 ns per pixel over 40 on one worker gives 0.30x; smaller is
  // better.
  if (ratio_goal > 0.0) {
    std::snprintf(goal, sizeof goal, "%s wall / pool1 wall <= %.1f", pooled.c_str(), ratio_goal);
    print_ratio(goal, many, one, ratio_goal, false);
  } else if (many != nullptr && one != nullptr) {
    std::snprintf(goal, sizeof goal, "%s wall / pool1 wall", pooled.c_str());
    std::printf("%-58s %9.2fx\n", goal, *many / *one);
  }
}

void print_form_row(const per_pixel_results& results, const std::string& name, const std::string& title) {
  const double* portable = results.find(name + "/portable");
  const double* widest = nullptr;
  std::printf("%-58s", title.c_str());
  // The order runs from narrow to wide, so the last form found is the widest.
  for (const char* form : {"/portable", "/sse", "/avx2"}) {
    const double* v = results.find(name + form);
    if (v) widest = v;
    if (v)
      std::printf(" %10.3f", *v);
    else
      std::printf(" %10s", "-");
  }
  // With only the portable figure present, it is divided by itself and the row shows 1.00x.
  if (portable && widest) std::printf(" %8.2fx", *portable / *widest);
  std::printf("\n");
}

void print_stage_rows(const per_pixel_results& results, const std::string& prefix, const std::string& heading) {
  std::printf("%s\n", heading.c_str());
  for (const auto& [name, value] : results.values()) {
    // Looking only at the "/sse" names lists a stage once rather than once per form. A stage with
    // no SSE figure gets no row.
    if (name.rfind(prefix, 0) != 0 || !name.ends_with("/sse")) continue;
    const std::string stage = name.substr(0, name.size() - 4);
    print_form_row(results, stage, "  " + stage.substr(prefix.size()));
  }
}

void print_pooled_stage_rows(const per_pixel_results& results, const std::string& single, const std::string& pooled,
                             const std::string& whole, const std::string& heading) {
  std::printf("%s\n%-58s %10s %10s %9s %9s\n", heading.c_str(), "", "one", "pooled", "ratio", "share");
  std::set<std::string> stages;
  for (const auto& entry : results.values()) {
    const std::string& name = entry.first;
    // The stage is what lies between the prefix and the last slash: with the prefix "p4:",
    // "p4:filter/avx2" gives "filter". The set merges the forms of one stage and sorts the names.
    if (name.rfind(pooled, 0) == 0) stages.insert(name.substr(pooled.size(), name.rfind('/') - pooled.size()));
  }
  const double* total = widest_form(results, pooled + whole);
  for (const std::string& stage : stages) {
    const double* many = widest_form(results, pooled + stage);
    // Stages that have only a portable figure are passed over.
    if (many == nullptr) continue;
    const double* one = widest_form(results, single + stage);
    // A missing one-worker figure prints as 0.000 and the ratio is then left blank.
    std::printf("  %-56s %10.3f %10.3f", stage.c_str(), one ? *one : 0.0, *many);
    if (one) std::printf(" %8.2fx", *many / *one);
    if (total) std::printf(" %8.1f%%", 100.0 * *many / *total);
    std::printf("\n");
  }
}

// `at_least` sets the direction: true wants a / b at or above the limit, false at or below it. 440
// over 40 is 11.00x, which meets a lower limit of 10.
void print_ratio(const char* goal, const double* a, const double* b, double limit, bool at_least) {
  if (a == nullptr || b == nullptr) {
    std::printf("%-58s %10s\n", goal, "-");
    return;
  }
  const double ratio = *a / *b;
  const bool met = at_least ? ratio >= limit : ratio <= limit;
  std::printf("%-58s %9.2fx  %s\n", goal, ratio, met ? "met" : "MISSED");
}

processor_frame render_frame(configuration_data_t configuration, calibration_entry calibration,
                             const phasekit_intrinsics_t& lens, const sim::scene::scene& scene) {
  processor_frame frame;
  // The parameters are moved from here on, so the lines below read the frame's own copies.
  frame.configuration = std::move(configuration);
  frame.calibration = std::move(calibration);
  frame.lens = lens;
  frame.presets = testing::bundle_filter_presets();
  // Widening the first factor makes the multiplication run in 64 bits.
  frame.pixels = std::uint64_t{frame.configuration.native_width} * frame.configuration.native_height;
  testing::payload_request request;
  request.scene = testing::scene_for_calibration(scene, frame.calibration, {});
  request.lens = lens;
  frame.payload = testing::build_payload(frame.configuration, request);
  frame.meta.extra_data.exposure = static_cast<std::int32_t>(frame.configuration.mode_meta.integration_length * 1e6f);
  frame.meta.laser_temperature = 25.0f;
  frame.meta.sensor_temperature = 25.0f;
  return frame;
}

int run_processor_bench(int argc, char** argv, const processor_bench& bench) {
  std::vector<std::string> arguments(argv, argv + argc);
  const bool portable_child = argc > 1 && arguments[1] == portable_child_flag;
  const bool sse_child = argc > 1 && arguments[1] == sse_child_flag;
  const bool child = portable_child || sse_child;
  // Removed before the benchmark library's set-up, which then gets the list without the marker.
  if (child) arguments.erase(arguments.begin() + 1);
  if (!initialize_with_interleaved_medians(arguments)) return 1;

  per_pixel_results collected;
  bool children_ran = true;
  if (!child) {
    // The form is chosen once per process, so a variable left in the caller's environment must go
    // before that choice, or the parent's column would be a narrower one.
    unsetenv("TQ_FORCE_PORTABLE");
    unsetenv("TQ_FORCE_SSE");
    children_ran = run_portable_child(arguments, collected);
    // Without AVX2 the parent measures the SSE column itself. The call stands left of && so that
    // it runs even after the portable child failed.
    if (tq::cpu::widest_form() == tq::cpu::simd_form::avx2)
      children_ran = run_sse_child(arguments, collected) && children_ran;
  }
  const std::string form = portable_child                                                    ? "portable"
                           : sse_child || tq::cpu::widest_form() != tq::cpu::simd_form::avx2 ? "sse"
                                                                                             : "avx2";
  bench.register_benchmarks(form, child);
  per_pixel_reporter reporter(collected);
  // A child's standard output is the pipe the parent parses, so the readable report must go
  // elsewhere.
  if (child) reporter.SetOutputStream(&std::cerr);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  // Kept apart from `collected`, so that the form is appended to these names only:
  // "stage:off:filter" becomes "stage:off:filter/sse" in the SSE child. Rows read from children
  // already carry their suffix.
  per_pixel_results measured;
  bench.after_runs(measured);
  for (const auto& [name, value] : measured.values()) collected.add(name + "/" + form, value, true);

  if (child) {
    for (const auto& [name, value] : collected.values()) std::printf("%s %.6f\n", name.c_str(), value);
    return 0;
  }
  bench.summarise(collected);
  // A failed child does not hold back the summary: figures it did not deliver show as gaps, and
  // the exit code reports the failure.
  if (!children_ran) std::fprintf(stderr, "a portable or SSE run failed\n");
  return children_ran ? 0 : 1;
}

}  // namespace tessera::bench
