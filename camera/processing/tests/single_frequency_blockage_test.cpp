/*
 * Runs the blockage check of the single-frequency processor after each processed frame. One test
 * uses a cropped mode with 2 x 2 binning, where the check's window and the planes differ in scale,
 * and compares the returned state with the stored one. The other leaves out the filter engine, and
 * then the depth planes as well, and expects the answer 0. In both, process comes before
 * detect_blockage, which works on the frame just handled.
 */
#include <gtest/gtest.h>

#include "filter_preset.h"
#include "preset_document.h"
#include "processor_fixture.h"

namespace tessera::testing {
namespace {

constexpr std::uint32_t tq590a_software_id = 0x00500501;

// Changes preset 1 alone, so the binning takes effect just for a mode whose tsfilter_preset_post
// is 1. The text is returned as bytes because configure takes the document in that form.
std::vector<std::uint8_t> document_with_binning(std::int32_t h, std::int32_t v) {
  auto presets = load_builtin_filter_presets();
  for (auto& preset : presets) {
    if (preset.id != 1) continue;
    preset.binning.enabled = true;
    preset.binning.subsampling = true;
    preset.binning.num_h = h;
    preset.binning.num_v = v;
  }
  const std::string text = engine_test::preset_document(presets).dump();
  return {text.begin(), text.end()};
}

// 0x5901 crops to [40, 30, 240, 180] and checks a window of its own; with
// binning 2 x 2 the planes are a quarter of the region, and every read of
// the check stays inside them and the engine's snapshots (the address
// sanitizer build watches).
TEST(single_frequency_blockage, a_cropped_and_binned_mode_is_checked_inside_its_planes) {
  auto configuration = bundle_configuration(0x5901, tq590a_software_id);
  // These two assertions guard the test's premise: without the crop and the enabled check, the
  // loop below would pass without exercising either.
  ASSERT_EQ(configuration.region_of_interest, (roi_t{40, 30, 240, 180}));
  ASSERT_TRUE(configuration.detect_blk_parameters.enable_detect);
  configuration.tsfilter_preset_post = 1;
  // A near box over the window in front of a far wall.
  sim::scene::scene scene = wall_at(2000.0);
  scene.boxes.push_back({{-0.2, -0.2, 0.12}, {0.2, 0.2, 0.15}, 0.05});
  payload_request request;
  request.scene = scene;
  request.lens = pinhole_for(configuration);
  // Pixels of 4 bytes need the payload written in the matching container; other modes keep the
  // request's default format.
  if (configuration.bytes_per_pixel == 4) request.format = sim::scene::raw_format::container24;
  const auto payload = build_payload(configuration, request);
  for (const bool float_depth : {false, true}) {
    const auto properties = depth_properties(true, float_depth, true, false, true);
    single_frequency_processor processor({});
    ASSERT_TRUE(processor.configure(configuration, {}, pinhole_for(configuration), properties,
                                    document_with_binning(2, 2), nullptr));
    for (int frame = 0; frame < 4; ++frame) {
      ASSERT_EQ(processor.process(configuration, {}, payload.data(), frame_meta(500), properties, 0, nullptr),
                (process_result{true, 0}));
      // The region of 240 x 180 binned by 2 in each direction leaves 120 x 90, or 10800 values.
      EXPECT_EQ(processor.output()->planes[processor_output_t::confidence].count, 120u * 90u);
      const auto state = processor.detect_blockage(configuration, frame_meta(500));
      EXPECT_EQ(state, processor.blockage_state());
    }
  }
}

TEST(single_frequency_blockage, no_engine_or_no_depth_plane_answers_zero) {
  auto configuration = hand_made_configuration({.width = 32, .height = 24});
  configuration.detect_blk_parameters.enable_detect = true;
  configuration.detect_blk_parameters.roi = {4, 4, 8, 8};
  // The window of 8 x 8 has 64 pixels, far below this limit, so the count of valid pixels cannot
  // be what rules out a blockage.
  configuration.detect_blk_parameters.max_roi_valid_pixel_number = 1000;
  sim::scene::scene scene = wall_at(300.0, 0.1);
  payload_request request;
  request.scene = scene;
  request.lens = pinhole_for(configuration);
  const auto payload = build_payload(configuration, request);
  for (const bool any_depth : {true, false}) {
    // Filtering stays at its default of off in both passes, which is why configure accepts an
    // empty presets document. The first pass still has 16-bit depth; the second has no depth plane
    // at all.
    const auto properties = depth_properties(any_depth, false, false, false);
    single_frequency_processor processor({});
    ASSERT_TRUE(processor.configure(configuration, {}, pinhole_for(configuration), properties, {}, nullptr));
    for (int frame = 0; frame < 4; ++frame) {
      // The result is not checked, since the blockage answer has to be 0 however the frame went.
      processor.process(configuration, {}, payload.data(), frame_meta(500), properties, 0, nullptr);
      EXPECT_EQ(processor.detect_blockage(configuration, frame_meta(500)), 0);
    }
    EXPECT_EQ(processor.blockage_state(), 0);
  }
}

}  // namespace
}  // namespace tessera::testing
