#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "dual_frequency_fixture.h"
#include "tessera/testing/log_capture.h"

// Blockage detection of the dual-frequency processor over frame sequences:
// a near box covering the window against a clear wall.
namespace tessera::testing {
namespace {

// A 64 x 16 two-frequency mode with the bundle's post-filter preset 3 and a
// window in the middle. The limits let a near, dark box pass all three
// tests and a wall at 3 m fail the first: more valid pixels than any window
// holds may be valid, their mean below 500 mm; a histogram peak below
// 400 mm with 10 or more near pixels; any positive mean confidence.
configuration_data_t blockage_mode(roi_t window = {24, 4, 16, 8}) {
  auto configuration = two_frequency_configuration(two_frequency_shape(64, 16));
  configuration.tsfilter_preset_post = 3;
  auto& blk = configuration.detect_blk_parameters;
  blk.enable_detect = true;
  blk.roi = window;
  blk.max_roi_valid_pixel_number = 1000;
  blk.max_roi_valid_average_depth = 500;
  blk.min_all_valid_pixel_number = 0;
  blk.depth_most_frequent_bin_number = 4;
  blk.depth_most_frequent_count_value_range = {0, 10000};
  blk.min_near_distance_pixel_number = 10;
  blk.near_distance_depth_bin_number = 4;
  blk.roi_confidence_average_range = {0.0f, 1e9f};
  blk.state_switching_count = {3, 3};
  return configuration;
}

// A dark box 300 mm away over the middle three quarters of the view, dim
// enough that it does not saturate (the filter would fill a saturated face
// from the wall around it).
sim::scene::scene blocked_view() {
  auto scene = wall_at(3000.0);
  scene.boxes.push_back({{-0.15, -0.1, 0.3}, {0.15, 0.1, 0.4}, 0.02});
  return scene;
}

class dual_frequency_blockage : public ::testing::Test {
 protected:
  void start(const configuration_data_t& configuration, const processing_properties& properties) {
    configuration_ = configuration;
    properties_ = properties;
    processor_ = std::make_unique<dual_frequency_processor>(compute_iq_callback{});
    ASSERT_TRUE(processor_->configure(configuration_, {}, pinhole_for(configuration_), properties_,
                                      bundle_filter_presets(), nullptr));
  }

  // Processes one frame of `scene` and answers the detector's result.
  std::int32_t frame(const sim::scene::scene& scene) {
    payload_request request;
    request.scene = scene;
    request.lens = pinhole_for(configuration_);
    const auto payload = build_payload(configuration_, request);
    EXPECT_EQ(processor_->process(configuration_, {}, payload.data(), frame_meta(480), properties_, 0, nullptr),
              (process_result{true, 0}));
    return processor_->detect_blockage(configuration_, frame_meta(480));
  }

  configuration_data_t configuration_;
  processing_properties properties_;
  std::unique_ptr<dual_frequency_processor> processor_;
};

TEST_F(dual_frequency_blockage, the_state_flips_on_the_third_blocked_frame_and_a_clear_one_restarts_the_count) {
  for (const bool float_depth : {false, true}) {
    SCOPED_TRACE(float_depth ? "float depth" : "int16 depth");
    start(blockage_mode(), depth_properties(!float_depth, float_depth, false, false, true));
    EXPECT_EQ(frame(blocked_view()), 0);
    EXPECT_EQ(frame(blocked_view()), 0);
    EXPECT_EQ(frame(wall_at(3000.0)), 0);
    EXPECT_EQ(frame(blocked_view()), 0);
    EXPECT_EQ(frame(blocked_view()), 0);
    EXPECT_EQ(frame(blocked_view()), 1);
    EXPECT_EQ(processor_->blockage_state(), 1);
    // Clear again after three clear frames.
    EXPECT_EQ(frame(wall_at(3000.0)), 1);
    EXPECT_EQ(frame(wall_at(3000.0)), 1);
    EXPECT_EQ(frame(wall_at(3000.0)), 0);
  }
}

TEST_F(dual_frequency_blockage, a_window_outside_the_region_answers_zero_with_its_line) {
  start(blockage_mode({60, 4, 8, 8}), depth_properties(true, false, false, false, true));
  const log_capture log;
  for (int k = 0; k < 4; ++k) EXPECT_EQ(frame(blocked_view()), 0);
  EXPECT_TRUE(
      log.contains(spdlog::level::err, "roi.x(=60) + roi.width(=8) > config_roi.x(=0) + config_roi.width(=64)"));
  EXPECT_EQ(processor_->blockage_state(), 0);
  EXPECT_EQ(processor_->blockage_counter(), 0);
}

TEST_F(dual_frequency_blockage, no_depth_output_or_no_post_filter_answers_zero) {
  struct row {
    const char* name;
    processing_properties properties;
  };
  const std::vector<row> rows{
      {"no depth", depth_properties(false, false, false, false, true)},
      {"no post-filter", depth_properties(true, false, false, false, false)},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    start(blockage_mode(), r.properties);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(frame(blocked_view()), 0);
  }
}

TEST_F(dual_frequency_blockage, cropped_and_binned_outputs_are_walked_inside_their_planes) {
  for (const std::uint32_t preset : {std::uint32_t{3}, test_preset::binning_2x2}) {
    SCOPED_TRACE(preset);
    auto shape = two_frequency_shape(64, 16);
    shape.region = {8, 2, 48, 12};
    auto configuration = two_frequency_configuration(shape);
    configuration.detect_blk_parameters = blockage_mode().detect_blk_parameters;
    configuration.tsfilter_preset_post = preset;
    const auto properties = depth_properties(true, true, false, false, true);
    dual_frequency_processor processor({});
    ASSERT_TRUE(processor.configure(configuration, {}, pinhole_for(configuration), properties, test_presets_document(),
                                    nullptr));
    payload_request request;
    request.scene = blocked_view();
    request.lens = pinhole_for(configuration);
    const auto payload = build_payload(configuration, request);
    for (int k = 0; k < 4; ++k) {
      ASSERT_EQ(processor.process(configuration, {}, payload.data(), frame_meta(480), properties, 0, nullptr),
                (process_result{true, 0}));
      EXPECT_EQ(processor.detect_blockage(configuration, frame_meta(480)), k >= 2 ? 1 : 0);
    }
  }
}

}  // namespace
}  // namespace tessera::testing
