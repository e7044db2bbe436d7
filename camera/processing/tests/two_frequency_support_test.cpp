// The two-frequency builders of the test support: modes, presets document
// and scenes are what the processor tests take them for.

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>

#include "filter_presets_json.h"
#include "payload_builder.h"
#include "processing/dual_frequency_steps.h"
#include "processing/processing_steps.h"
#include "ts_filter.h"

namespace tessera::testing {
namespace {

constexpr float half_light_speed = 149896224.0f;

TEST(two_frequency_configuration, layouts_list_frequencies_ascending_with_every_phase_step) {
  struct row {
    two_frequency_layout layout;
    std::uint32_t microframes;
    std::uint64_t accumulation;
    std::vector<float> meta_frequencies;  // one a microframe
    bool hdr;
  };
  const float low = 40.8e6f, high = 61.2e6f;
  const std::vector<row> rows{
      {two_frequency_layout::plain, 2, 1, {low, high}, false},
      {two_frequency_layout::accumulated, 4, 2, {low, high, low, high}, false},
      {two_frequency_layout::iq_hdr, 3, 1, {low, high, high}, true},
  };
  for (const auto& r : rows) {
    auto shape = two_frequency_shape(64, 16, pair_0x1000, r.layout);
    shape.lines_to_skip = 2;
    const auto configuration = two_frequency_configuration(shape, r.layout);
    EXPECT_EQ(configuration.modulation_frequencies, (std::vector<float>{low, high}));
    EXPECT_FLOAT_EQ(configuration.unambiguous_ranges[0], half_light_speed / low);
    EXPECT_FLOAT_EQ(configuration.unambiguous_ranges[1], half_light_speed / high);
    EXPECT_FLOAT_EQ(configuration.effective_unambiguous_range, half_light_speed / 20.4e6f);
    EXPECT_EQ(configuration.number_of_microframes, r.microframes);
    EXPECT_EQ(configuration.accumulation_size, r.accumulation);
    EXPECT_EQ(configuration.phase_steps.size(), 4u * r.microframes);
    EXPECT_EQ(configuration.payload_size, (2u + 16u) * 64u * 2u * 4u * r.microframes * r.accumulation);
    EXPECT_EQ(configuration.processor_parameters.accumulate_iq_hdr_enable, r.hdr);
    for (std::size_t u = 0; u < r.microframes; ++u) {
      EXPECT_EQ(configuration.mode_meta.modulation_frequencies[4 * u], r.meta_frequencies[u]) << u;
    }
  }
  const auto wide = two_frequency_configuration(two_frequency_shape(640, 480, pair_60_100));
  dealias_turns turns;
  ASSERT_TRUE(dealias_turns_of(wide, turns));
  EXPECT_EQ(turns.m, 3);
  EXPECT_EQ(turns.n, 5);
  EXPECT_EQ(turns.k, 2);
  auto offset = two_frequency_shape(320, 240);
  offset.region = {40, 30, 240, 180};
  EXPECT_EQ(two_frequency_configuration(offset).region_of_interest, (roi_t{40, 30, 240, 180}));
}

TEST(test_presets_document, adds_the_test_presets_to_the_bundle_presets) {
  const auto bytes = test_presets_document();
  ts::camera_geometry::camera_parameters camera;
  camera.width = 8;
  camera.height = 4;
  camera.fx = camera.fy = 8.0f;
  ts_filter engine(camera, 32001);
  std::istringstream text(std::string(bytes.begin(), bytes.end()));
  read_filter_presets_json(text, engine);
  for (const std::uint32_t id : {1u, 2u, 3u, 8u, 9u, 65535u}) EXPECT_NO_THROW(engine.select_preset(id)) << id;
  engine.select_preset(test_preset::binning_3x3);
  EXPECT_TRUE(engine.current_preset().binning.enabled && engine.current_preset().binning.subsampling);
  EXPECT_EQ(binning_factors(&engine), std::make_pair(3, 3));
  engine.select_preset(test_preset::binning_2x2);
  EXPECT_EQ(binning_factors(&engine), std::make_pair(2, 2));
  engine.select_preset(test_preset::highly_reflective);
  EXPECT_TRUE(engine.current_preset().highly_reflective_aliased_pixels_detection.enabled);
  EXPECT_TRUE(engine.current_preset().invalid_pixel_categorization.enabled);
  engine.select_preset(test_preset::saturation_filling);
  EXPECT_TRUE(engine.current_preset().saturation_filling.enabled_on_confidence);
  struct row {
    std::uint32_t id;
    bool body, anisotropic, epsilon, median;
  };
  for (const auto& r :
       {row{test_preset::body, true, false, false, false}, row{test_preset::anisotropic, false, true, false, false},
        row{test_preset::epsilon, false, false, true, false}, row{test_preset::median, false, false, false, true}}) {
    engine.select_preset(r.id);
    const auto& preset = engine.current_preset();
    EXPECT_EQ(preset.body.enabled, r.body) << r.id;
    EXPECT_EQ(preset.anisotropic.enabled, r.anisotropic) << r.id;
    EXPECT_EQ(preset.epsilon.enabled, r.epsilon) << r.id;
    EXPECT_EQ(preset.median.enabled, r.median) << r.id;
  }
}

// I and Q of microframe `u` of a payload of a plain two-frequency mode.
struct iq_planes {
  std::vector<std::int16_t> i, q;
};
iq_planes microframe_iq(const configuration_data_t& configuration, const std::vector<std::uint8_t>& payload,
                        std::uint32_t u) {
  const std::uint64_t n = std::uint64_t{configuration.native_width} * configuration.native_height;
  iq_planes planes{std::vector<std::int16_t>(n), std::vector<std::int16_t>(n)};
  const std::uint64_t microframe = configuration.payload_size / configuration.number_of_microframes;
  EXPECT_TRUE(raw_to_iq({}, configuration, payload.data() + u * microframe, planes.i.data(), planes.q.data(), n,
                        configuration.bytes_per_pixel, &configuration.phase_steps[4 * u]));
  return planes;
}

TEST(two_frequency_scenes, patches_saturate_go_dark_or_come_near_where_they_say) {
  const auto configuration = two_frequency_configuration(two_frequency_shape(64, 16));
  const auto render = [&](sim::scene::scene scene) {
    payload_request request;
    request.scene = std::move(scene);
    return build_payload(configuration, request);
  };
  const std::uint64_t centre = 8 * 64 + 32, corner = 0;
  const auto amplitude = [](const iq_planes& p, std::uint64_t k) { return std::abs(p.i[k]) + std::abs(p.q[k]); };
  for (std::uint32_t u = 0; u < 2; ++u) {
    const auto saturated = microframe_iq(configuration, render(wall_with_saturated_patch(2000.0)), u);
    EXPECT_EQ(saturated.i[centre], 32767) << u;
    EXPECT_NE(saturated.i[corner], 32767) << u;
    const auto dark = microframe_iq(configuration, render(patch_on_dark_background(2000.0)), u);
    EXPECT_GT(amplitude(dark, centre), 0) << u;
    EXPECT_EQ(amplitude(dark, corner), 0) << u;
    // The near box returns far more light than the wall behind it.
    const auto boxed = microframe_iq(configuration, render(wall_with_near_box(2000.0, 500.0)), u);
    EXPECT_GT(amplitude(boxed, centre), 4 * amplitude(boxed, corner)) << u;
  }
}

}  // namespace
}  // namespace tessera::testing
