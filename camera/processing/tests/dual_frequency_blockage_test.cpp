#include <gtest/gtest.h>

#include "processing/dual_frequency_processor.h"
#include "processor_fixture.h"
#include "tessera/testing/log_capture.h"

namespace tessera::testing {
namespace {

using spdlog::level::level_enum;

// A 64x16 two-frequency mode with the post-filter 3 keeping its snapshots
// and a window in the middle; the limits let a near surface over the whole
// view count as blocked and a far wall as clear.
configuration_data_t watched_mode(roi_t region = {}, std::uint32_t width = 64, std::uint32_t height = 16) {
  auto shape = two_frequency_shape(width, height);
  shape.region = region;
  auto configuration = two_frequency_configuration(shape);
  configuration.tsfilter_preset_post = 3;
  auto& p = configuration.detect_blk_parameters;
  p.enable_detect = 1;
  p.roi = {16, 4, 32, 8};
  p.max_roi_valid_pixel_number = 32767;
  p.max_roi_valid_average_depth = 2500;
  p.min_all_valid_pixel_number = 0;
  p.depth_most_frequent_bin_number = 4;
  p.depth_most_frequent_count_value_range = {0, 32767};
  p.min_near_distance_pixel_number = 50;
  p.near_distance_depth_bin_number = 4;
  p.roi_confidence_average_range = {0.0f, 1e9f};
  p.state_switching_count = {3, 3};
  return configuration;
}

// A dim surface 300 mm away over the whole view, or a wall at 3 m.
std::vector<std::uint8_t> view(const configuration_data_t& configuration, bool blocked) {
  payload_request request;
  request.scene = blocked ? wall_at(300.0, 0.05) : wall_at(3000.0);
  request.lens = pinhole_for(configuration);
  return build_payload(configuration, request);
}

struct watcher {
  configuration_data_t configuration;
  processing_properties properties;
  std::vector<std::uint8_t> blocked;
  std::vector<std::uint8_t> clear;
  dual_frequency_processor processor{{}};

  explicit watcher(configuration_data_t mode,
                   processing_properties flags = depth_properties(true, true, false, false, true),
                   std::vector<std::uint8_t> presets = bundle_filter_presets())
      : configuration(std::move(mode)),
        properties(flags),
        blocked(view(configuration, true)),
        clear(view(configuration, false)) {
    properties.processing = 0;
    EXPECT_TRUE(processor.configure(configuration, {}, pinhole_for(configuration), properties, presets, nullptr));
  }

  // One frame of the view, then the check.
  std::int32_t frame(bool is_blocked) {
    const auto& payload = is_blocked ? blocked : clear;
    EXPECT_EQ(processor.process(configuration, {}, payload.data(), frame_meta(480), properties, 0, nullptr),
              (process_result{true, 0}));
    return processor.detect_blockage(configuration, frame_meta(480));
  }
};

TEST(dual_frequency_blockage, the_state_flips_on_the_third_blocked_frame_and_a_clear_frame_restarts_the_count) {
  watcher w(watched_mode());
  EXPECT_EQ(w.frame(false), 0);
  EXPECT_EQ(w.frame(true), 0);
  EXPECT_EQ(w.frame(true), 0);
  EXPECT_EQ(w.processor.blockage_counter(), 2);
  EXPECT_EQ(w.frame(false), 0);
  EXPECT_EQ(w.processor.blockage_counter(), 0);
  EXPECT_EQ(w.frame(true), 0);
  EXPECT_EQ(w.frame(true), 0);
  EXPECT_EQ(w.frame(true), 1);
  EXPECT_EQ(w.processor.blockage_state(), 1);
  // Clearing takes three clear frames too.
  EXPECT_EQ(w.frame(false), 1);
  EXPECT_EQ(w.frame(false), 1);
  EXPECT_EQ(w.frame(false), 0);
}

TEST(dual_frequency_blockage, each_depth_form_is_judged_alike) {
  for (const auto& flags :
       {depth_properties(true, false, false, false, true), depth_properties(false, true, false, false, true),
        depth_properties(true, true, true, false, true)}) {
    watcher w(watched_mode(), flags);
    for (int k = 0; k < 2; ++k) EXPECT_EQ(w.frame(true), 0);
    EXPECT_EQ(w.frame(true), 1) << flags.int16_depth << flags.float_depth;
  }
}

TEST(dual_frequency_blockage, a_window_outside_the_region_answers_zero_with_its_reason) {
  auto configuration = watched_mode({8, 2, 48, 12});
  configuration.detect_blk_parameters.roi = {0, 0, 8, 4};
  watcher w(configuration);
  log_capture log;
  for (int k = 0; k < 4; ++k) EXPECT_EQ(w.frame(true), 0);
  EXPECT_TRUE(log.contains(level_enum::err, "roi.x(=0) < config_roi.x(=8)"));
  EXPECT_EQ(w.processor.blockage_state(), 0);
  EXPECT_EQ(w.processor.blockage_counter(), 0);
}

TEST(dual_frequency_blockage, without_depth_output_or_post_filter_the_answer_is_zero_and_the_state_stays) {
  watcher w(watched_mode());
  for (int k = 0; k < 3; ++k) w.frame(true);
  ASSERT_EQ(w.processor.blockage_state(), 1);
  // Configured again for confidence only: the state of the earlier frames
  // stays with the processor.
  w.properties = depth_properties(false, false, false, false, true);
  ASSERT_TRUE(w.processor.configure(w.configuration, {}, pinhole_for(w.configuration), w.properties,
                                    bundle_filter_presets(), nullptr));
  EXPECT_EQ(w.frame(false), 0);
  EXPECT_EQ(w.processor.blockage_state(), 1);

  auto unfiltered = watched_mode();
  unfiltered.tsfilter_preset_post = 0;
  watcher bare(unfiltered);
  for (int k = 0; k < 4; ++k) EXPECT_EQ(bare.frame(true), 0);
  EXPECT_EQ(bare.processor.blockage_state(), 0);
}

// Cropped and binned planes are smaller than the native image; the check
// walks them by their own geometry (the address sanitizer build watches).
// 48 x 24 divides by both binning factors.
TEST(dual_frequency_blockage, cropped_and_binned_outputs_are_walked_inside_their_planes) {
  for (const std::uint32_t preset : {3u, test_preset::binning_2x2, test_preset::binning_3x3}) {
    for (const bool offset : {false, true}) {
      auto configuration = watched_mode(offset ? roi_t{6, 3, 36, 18} : roi_t{}, 48, 24);
      configuration.detect_blk_parameters.roi = {12, 6, 24, 12};
      configuration.tsfilter_preset_post = preset;
      watcher w(configuration, depth_properties(true, true, true, false, true), test_presets_document());
      for (int k = 0; k < 2; ++k) EXPECT_EQ(w.frame(true), 0) << preset << offset;
      EXPECT_EQ(w.frame(true), 1) << preset << offset;
    }
  }
}

}  // namespace
}  // namespace tessera::testing
