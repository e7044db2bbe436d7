#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>

#include "chain_fixture.h"
#include "confidence_steps.h"
#include "iq_depth_conversions.h"
#include "tessera/performance_monitoring.h"
#include "tessera/performance_registry.h"

namespace tessera::engine_test {
namespace {

// The chain's edge cases on small planes: the preset (from the conversion
// only one), the input, and what depth, confidence and status come out at
// the pixel looked at.
TEST(filter_chain, edge_cases) {
  struct edge_case {
    const char* name;
    std::int32_t width, height;
    std::function<void(filter_preset_t&)> preset;
    std::vector<pixel_in> pixels;
    std::size_t pixel;
    std::int32_t status;
    std::uint16_t depth, confidence;
  };
  const auto none = [](filter_preset_t&) {};
  const auto match_invalid = [](filter_preset_t& p) {
    // Post-process sharpening of a weak pixel among strong ones takes its
    // confidence to 0 while its depth stays 1234.
    p.confidence.enabled = true;
    p.confidence.min_confidence = 0.0f;
    p.confidence.max_reflectance = 1e30f;
    p.confidence_sharpening = {true, 3, 0, 100, 1.0f, 32000, true};
    p.match_invalid_depth_with_null_confidence.enabled = true;
  };
  const std::vector<pixel_in> weak_centre = {{1234, 100}, {1234, 100}, {1234, 100}, {1234, 100}, {1234, 5},
                                             {1234, 100}, {1234, 100}, {1234, 100}, {1234, 100}};
  const edge_case cases[] = {
      {"conversion only", 16, 8, none, {{1000, 200}}, 5, 0, 1000, 200},
      {"invalid marker", 16, 8, none, {{0, 0, 32766.0f}}, 0, 0, 32001, 0},
      {"saturated marker", 16, 8, none, {{0, 0, 32767.0f}}, 0, 0, 32002, 0},
      {"depth above the range", 16, 8, none, {{2449.2, 300}}, 0, 0, 2449, 300},
      {"binning that does not divide",
       640,
       480,
       [](filter_preset_t& p) {
         p.binning.enabled = true;
         p.binning.num_h = 3;
         p.binning.num_v = 2;
       },
       {{1000, 200}},
       0,
       4,
       7,
       7},
      {"binning factor 0",
       16,
       8,
       [](filter_preset_t& p) {
         p.binning.enabled = true;
         p.binning.num_h = 0;
       },
       {{1000, 200}},
       0,
       4,
       7,
       7},
      {"block of two invalid and two saturated",
       2,
       2,
       [](filter_preset_t& p) {
         p.binning.enabled = true;
         p.binning.num_h = p.binning.num_v = 2;
       },
       {{0, 0, 32766.0f}, {0, 0, 32767.0f}, {0, 0, 32766.0f}, {0, 0, 32767.0f}},
       3,
       0,
       32002,
       0},
      {"zero confidence with match-invalid", 3, 3, match_invalid, weak_centre, 4, 0, 32001, 0},
      {"confidence above the 16-bit range", 16, 8, none, {{500, 40000}}, 0, 0, 500, 32767},
  };
  for (const auto& c : cases) {
    ts_filter engine(small_camera(c.width, c.height), 32001);
    engine.current_preset() = conversion_only_preset();
    c.preset(engine.current_preset());
    const chain_run out = run_chain(
        engine, iq_from(static_cast<std::uint64_t>(c.width), static_cast<std::uint64_t>(c.height), c.pixels), 7);
    EXPECT_EQ(out.status, c.status) << c.name;
    EXPECT_EQ(out.depth[c.pixel], c.depth) << c.name;
    EXPECT_EQ(out.confidence[c.pixel], c.confidence) << c.name;
  }
}

// A status of the I/Q filter ends the chain before any conversion: the
// caller's planes keep what they held.
TEST(filter_chain, an_iq_filter_status_is_returned_before_any_conversion) {
  ts_filter engine(small_camera(16, 8), 32001);
  engine.current_preset() = conversion_only_preset();
  engine.current_preset().body.enabled = true;
  engine.current_preset().body.mestimator_type = 3;  // set directly: the reader refuses it
  const chain_run out = run_chain(engine, iq_from(16, 8, {{1000, 200}}), 4321);
  EXPECT_EQ(out.status, 1);
  EXPECT_EQ(out.depth, std::vector<std::uint16_t>(128, 4321));
  EXPECT_EQ(out.confidence, std::vector<std::uint16_t>(128, 4321));
}

// The filter library's planes through conversion A and the scaling, as the
// chain does them after the I/Q filter.
chain_run converted(const float* i, const float* q, std::size_t count, simd_form form) {
  std::vector<float> confidence(count);
  chain_run out;
  out.depth.resize(count);
  out.confidence.resize(count);
  iq_to_depth_confidence(i, q, out.depth.data(), confidence.data(), count, 2449.2847f, form);
  scale_confidence(confidence.data(), out.confidence.data(), count, 1.0f, form);
  return out;
}

// Each I/Q filter gets the preset's values in the library's order: the
// chain's output equals the direct library call with those arguments.
TEST(filter_chain, each_iq_filter_gets_the_preset_values_in_the_library_order) {
  constexpr std::int32_t w = 32, h = 8;
  std::vector<pixel_in> pixels;
  for (int k = 0; k < w * h; ++k) pixels.push_back({900.0 + (k * 37) % 200, 150.0 + (k * 11) % 90});
  const iq_image planes = iq_from(w, h, pixels);
  const std::size_t n = w * h;
  for (const char* which : {"body", "anisotropic", "epsilon", "median"}) {
    ts_filter engine(small_camera(w, h), 32001);
    filter_preset_t p = conversion_only_preset();
    p.body = {true, 4, 1.5f, 0.2f, 0.3f, 1, 12.0f, 0.07f};
    p.anisotropic = {true, 4, 2, 6.0f, 0.02f, 1.5f, 1.25f, 0.004f, 0.5f};
    p.epsilon.enabled = true;
    p.epsilon.spatial_process = p.epsilon.temporal_process = true;
    p.epsilon.spatial_sigma_slope = 0.02f;
    p.epsilon.spatial_sigma_y_intercept = 4.0f;
    p.epsilon.temporal_sigma_slope = 0.03f;
    p.epsilon.temporal_sigma_y_intercept = 2.0f;
    p.median.enabled = true;
    const std::string name = which;
    p.body.enabled = name == "body";
    p.anisotropic.enabled = name == "anisotropic";
    p.epsilon.enabled = name == "epsilon";
    engine.current_preset() = p;

    auto context = tsfilter_context_create();
    tsfilter_context_set_size(context, w, h);
    std::vector<float> i_out(n), q_out(n);
    std::int32_t status = 0;
    if (name == "body") {
      auto* state = tsfilter_body_create(context);
      status = tsfilter_body_filter(state, planes.i.data(), planes.q.data(), i_out.data(), q_out.data(), 4, 1.5f, 1,
                                    12.0f, 0.07f, 0.2f, 1, 0.3f);
      tsfilter_body_destroy(state);
    } else if (name == "anisotropic") {
      auto* state = tsfilter_anisotropic_diffusion_create(context);
      status =
          tsfilter_anisotropic_diffusion_filter(state, planes.i.data(), planes.q.data(), i_out.data(), q_out.data(), 4,
                                                2, 0.02f * 1.5f, 6.0f * 1.5f, 0.004f * 0.5f, 1.25f * 0.5f);
      tsfilter_anisotropic_diffusion_destroy(state);
    } else if (name == "epsilon") {
      const auto& e = p.epsilon;
      auto* state = tsfilter_epsilon_create(context);
      status = tsfilter_epsilon_filter(state, planes.i.data(), planes.q.data(), i_out.data(), q_out.data(), 1, 1, 0.02f,
                                       4.0f, 0.03f, 2.0f, e.spatial_tap_size, 1.0f, 2.0f, 3.0f, 3.0f, 16, 1, 3,
                                       e.temporal_tap_size, 0.5f, 0.5f, 0.5f, 0.5f, 16, 1, 3, 0, 0.5f, 0);
      tsfilter_epsilon_destroy(state);
    } else {
      tsfilter_median_filter(context, planes.i.data(), i_out.data());
      tsfilter_median_filter(context, planes.q.data(), q_out.data());
    }
    const simd_form form = tsfilter_context_get_simd_enabled(context) != 0 ? simd_form::sse : simd_form::portable;
    tsfilter_context_destroy(context);
    ASSERT_EQ(status, 0) << name;
    const chain_run direct = converted(i_out.data(), q_out.data(), n, form);
    const chain_run out = run_chain(engine, planes);
    EXPECT_EQ(out.status, 0) << name;
    EXPECT_EQ(out.depth, direct.depth) << name;
    EXPECT_EQ(out.confidence, direct.confidence) << name;
  }
}

// Every rejecting step writes the invalid value without categorization and
// its own code with it.
TEST(filter_chain, rejecting_steps_write_their_codes) {
  struct code_case {
    const char* name;
    std::function<void(filter_preset_t&)> preset;
    std::vector<pixel_in> pixels;  // 16 x 8, the rest repeats the last
    std::size_t pixel;
    std::uint16_t code;
  };
  const auto confidence_filter = [](float min_confidence, float max_reflectance, float min_reflectance) {
    return [=](filter_preset_t& p) {
      p.confidence.enabled = true;
      p.confidence.min_confidence = min_confidence;
      p.confidence.max_reflectance = max_reflectance;
      p.confidence.min_reflectance = min_reflectance;
      p.confidence.min_reflectance_confidence = 1e9f;
      p.confidence.min_dark_pixel_confidence = 1e9f;
    };
  };
  // A lone pixel 500 mm in front of a wall at 1000 mm.
  std::vector<pixel_in> lone(16 * 8, {1000, 200});
  lone[16 + 5] = {500, 200};
  // A valid pixel whose neighbours are all invalid.
  std::vector<pixel_in> island(16 * 8, {0, 0, 32766.0f});
  island[16 + 5] = {1000, 200};
  const code_case cases[] = {
      {"low confidence", confidence_filter(300, 1e9f, 0), {{1000, 200}}, 0, 32010},
      {"high reflectance", confidence_filter(0, 100, 0), {{1000, 200}}, 0, 32060},  // 200 x 1000^2 x 1e-6 = 200
      {"dark pixel", confidence_filter(0, 1e9f, 500), {{1000, 200}}, 0, 32070},
      {"kill flying", [](filter_preset_t& p) { p.kill_flyings.enabled = true; }, lone, 16 + 5, 32030},
      {"background noise",
       [](filter_preset_t& p) {
         p.bg_noise_removal.enabled = true;
         p.bg_noise_removal.max_pixel_count_far = p.bg_noise_removal.max_pixel_count_close = 10;
       },
       lone, 16 + 5, 32050},
      {"pixel density",
       [](filter_preset_t& p) {
         p.pixel_density.enabled = true;
         p.pixel_density.max_bad_neighbors = 5;
       },
       island, 16 + 5, 32020},
  };
  for (const auto& c : cases) {
    for (const bool categorize : {false, true}) {
      ts_filter engine(small_camera(16, 8), 32001);
      engine.current_preset() = conversion_only_preset();
      c.preset(engine.current_preset());
      engine.current_preset().invalid_pixel_categorization.enabled = categorize;
      const chain_run out = run_chain(engine, iq_from(16, 8, c.pixels));
      EXPECT_EQ(out.depth[c.pixel], categorize ? c.code : 32001) << c.name << (categorize ? " categorized" : "");
    }
  }
}

// The adaptive factors scale the reflectance limits of the confidence
// filter, and only while their switches are on.
TEST(filter_chain, adaptive_factors_scale_the_reflectance_limits) {
  for (const bool adaptive : {false, true}) {
    ts_filter engine(small_camera(16, 8), 32001);
    filter_preset_t p = conversion_only_preset();
    p.confidence.enabled = true;
    p.confidence.min_confidence = 0.0f;
    p.confidence.max_reflectance = 150.0f;  // the wall's 200 is above it, but not above 150 x 2
    p.confidence.adaptive_max_reflectance_enabled = adaptive;
    engine.current_preset() = p;
    engine.set_adaptive_reflectance_factors(1.0f, 2.0f);
    const chain_run out = run_chain(engine, iq_from(16, 8, {{1000, 200}}));
    EXPECT_EQ(out.depth[0], adaptive ? 1000 : 32001) << adaptive;
  }
}

// Sharpening raises a pixel above its neighbourhood, lowers its neighbours
// (to 0 here) and leaves pixels at or beyond max_distance and uniform areas
// as they were; before filtering it goes through conversions B and A, after
// filtering it works on the converted confidence.
TEST(filter_chain, confidence_sharpening_changes_the_pixels_near_a_contrast) {
  std::vector<pixel_in> pixels(16 * 8, {1000, 100});
  pixels[3 * 16 + 4] = {1000, 300};   // raised to 300 - (8 x 100 + 300 - 9 x 300) = 1900
  pixels[3 * 16 + 12] = {2000, 300};  // beyond max_distance: kept
  for (const bool after_filtering : {false, true}) {
    ts_filter engine(small_camera(16, 8), 32001);
    filter_preset_t& p = engine.current_preset();
    p = conversion_only_preset();
    p.confidence.enabled = true;
    p.confidence.min_confidence = 0.0f;
    p.confidence.max_reflectance = 1e30f;
    p.confidence_sharpening = {true, 3, 0, 1000, 1.0f, 1500, after_filtering};
    const chain_run out = run_chain(engine, iq_from(16, 8, pixels));
    const std::string when = after_filtering ? "after" : "before";
    EXPECT_NEAR(out.confidence[3 * 16 + 4], 1900, 1) << when;
    EXPECT_EQ(out.confidence[2 * 16 + 3], 0) << when;   // a neighbour of the raised pixel
    EXPECT_EQ(out.confidence[4 * 16 + 11], 0) << when;  // a neighbour of the far pixel, itself near
    EXPECT_NEAR(out.confidence[3 * 16 + 12], 300, 1) << when;
    EXPECT_NEAR(out.confidence[7 * 16 + 0], 100, 1) << when;  // uniform corner, clipped box
    EXPECT_NEAR(out.depth[3 * 16 + 4], 1000, 1) << when;
  }
}

// A saturated 2 x 2 blob in a wall: its depth is filled from the wall, and
// its confidence too when filling on confidence or matching invalid depth
// asks for it; otherwise it keeps the conversion's 0.
TEST(filter_chain, saturation_filling_fills_depth_and_on_request_confidence) {
  std::vector<pixel_in> pixels(16 * 8, {1000, 200});
  for (const std::size_t k : {3 * 16 + 6, 3 * 16 + 7, 4 * 16 + 6, 4 * 16 + 7}) pixels[k] = {0, 0, 32767.0f};
  struct fill_case {
    bool on_confidence;
    bool match_invalid;
    std::uint16_t confidence;
  };
  for (const fill_case c : {fill_case{false, false, 0}, fill_case{true, false, 200}, fill_case{false, true, 200}}) {
    ts_filter engine(small_camera(16, 8), 32001);
    filter_preset_t& p = engine.current_preset();
    p = conversion_only_preset();
    p.saturation_filling.enabled = true;
    p.saturation_filling.enabled_on_confidence = c.on_confidence;
    p.match_invalid_depth_with_null_confidence.enabled = c.match_invalid;
    const chain_run out = run_chain(engine, iq_from(16, 8, pixels));
    EXPECT_EQ(out.depth[3 * 16 + 6], 1000) << c.on_confidence << c.match_invalid;
    EXPECT_EQ(out.depth[4 * 16 + 7], 1000) << c.on_confidence << c.match_invalid;
    EXPECT_EQ(out.confidence[4 * 16 + 7], c.confidence) << c.on_confidence << c.match_invalid;
    EXPECT_EQ(out.confidence[0], 200) << c.on_confidence << c.match_invalid;
  }
}

TEST(filter_chain, the_unfiltered_snapshots_are_taken_after_the_conversion) {
  ts_filter engine(small_camera(16, 8), 32001);
  engine.current_preset() = conversion_only_preset();
  engine.current_preset().confidence.enabled = true;
  engine.current_preset().confidence.min_confidence = 300.0f;  // rejects every pixel after the snapshot
  engine.current_preset().keep_depth_for_blockage = true;
  engine.current_preset().keep_confidence_for_blockage = true;
  const chain_run out = run_chain(engine, iq_from(16, 8, {{1000, 200}}));
  EXPECT_EQ(out.depth[3], 32001);
  EXPECT_EQ(engine.unfiltered_depth().data[3], 1000);
  EXPECT_FLOAT_EQ(engine.unfiltered_confidence().data[3], 200.0f);
  EXPECT_EQ(engine.unfiltered_depth().count, 128u);
}

TEST(filter_chain, conversion_b_then_a_gives_back_depth_and_confidence) {
  ts_filter engine(small_camera(16, 8), 32001);
  const std::size_t n = 128;
  phase_tables tables = make_phase_tables(n, 2449.2847f);
  std::vector<std::uint16_t> depth(n), confidence(n), depth_back(n);
  for (std::size_t k = 0; k < n; ++k) {
    depth[k] = static_cast<std::uint16_t>(k * 19);
    confidence[k] = static_cast<std::uint16_t>(5 + k * 251);
  }
  depth[7] = 32001;
  depth[8] = 32002;
  for (const simd_form form : {simd_form::portable, simd_form::sse}) {
    std::vector<float> i(n), q(n), confidence_back(n);
    depth_confidence_to_iq(depth.data(), confidence.data(), i.data(), q.data(), tables, form);
    iq_to_depth_confidence(i.data(), q.data(), depth_back.data(), confidence_back.data(), n, 2449.2847f, form);
    for (std::size_t k = 0; k < n; ++k) {
      EXPECT_NEAR(depth_back[k], depth[k], 1) << k;
      if (k == 7 || k == 8) {
        EXPECT_EQ(confidence_back[k], 0.0f);
      } else {
        EXPECT_NEAR(confidence_back[k], confidence[k], 1.0f) << k;
      }
    }
  }
}

// With the monitoring bits set, the report holds the scopes of the steps
// that ran.
TEST(filter_chain, timing_scopes_carry_the_step_labels) {
  ts_filter engine(small_camera(16, 8), 32001);
  engine.select_preset(1);
  engine.set_unambiguous_range(2449.2847f);
  auto& monitoring = performance_monitoring::instance();
  monitoring.configure(
      performance_bits::fine_filter_steps | performance_bits::operations | performance_bits::fine_processing_steps, 0);
  run_chain(engine, iq_from(16, 8, {{1000, 200}}));
  monitoring.configure(0, 0);
  std::set<std::string> labels;
  for (const auto& [thread, rows] : performance_registry::instance().build_report_rows()) {
    for (const auto& row : rows) labels.insert(row.label);
  }
  for (const char* label :
       {"filter", "anisotropic I/Q", "I/Q to depth conversion", "confidence filter", "kill flying", "labelize",
        "background noise removal", "saturation filling", "hole filling", "binning_confidence_scaling"}) {
    EXPECT_EQ(labels.count(label), 1u) << label;
  }
  EXPECT_EQ(labels.count("body I/Q"), 0u);
}

}  // namespace
}  // namespace tessera::engine_test
