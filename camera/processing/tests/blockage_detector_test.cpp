/*
 * Runs the blockage detector over small synthetic 64x48 frames and checks its statistics, its
 * three logged tests, its debounce and the validation of its parameters. Frames come from
 * blocked_view and clear_view, and debounce::judge takes one frame through collect and then
 * decide. A detector is built anew for each frame, so the switching state and counter live outside
 * it and are carried by the caller. Tests of the statistics alone stop after collect and never
 * call decide. The log is compared too, because it shows which test ended a decision.
 */
#include "processing/blockage_detector.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "tessera/testing/log_capture.h"

namespace tessera {
namespace {

using level = spdlog::level::level_enum;

constexpr std::uint32_t width = 64;
constexpr std::uint32_t height = 48;
// A depth is valid only below this value, so a pixel holding exactly 32001 is left out of the
// valid count.
constexpr std::int16_t invalid = 32001;

// The view of a near object: the filtered depth keeps only a few window
// pixels, the unfiltered depth is saturated but for a patch at 150 mm, and
// the confidence is that of a close surface.
struct blocked_view {
  std::vector<std::int16_t> depth = std::vector<std::int16_t>(width * height, invalid);
  // 32002 falls into no histogram bin, so the patch written by the constructor is all the
  // histogram sees.
  std::vector<std::uint16_t> unfiltered = std::vector<std::uint16_t>(width * height, 32002);
  std::vector<float> confidence = std::vector<float>(width * height, 1.0f);

  blocked_view() {
    // Row 20, columns 20 to 29. The window set in detection_configuration covers columns 16 to 47
    // and rows 12 to 35, so these ten are its only valid pixels.
    for (std::uint32_t i = 0; i < 10; ++i) depth[(20 * width) + 20 + i] = 200;  // inside the window
    // Row 0 and the first 36 pixels of row 1. They are valid depths, so a count that wrongly
    // reached outside the window would see 110 pixels instead of 10.
    for (std::uint32_t i = 0; i < 100; ++i) depth[i] = 1500;                    // top rows, outside
    // From row 30 to the eighth pixel of row 33. All 200 values land in bin 1 (150 / 100), which
    // makes it the peak of the histogram.
    for (std::uint32_t i = 0; i < 200; ++i) unfiltered[(30 * width) + i] = 150;
  }
};

// A clear view: every pixel valid at 1.5 m.
blocked_view clear_view() {
  // Starting from the blocked view keeps the confidence at 1.0, so the two scenes differ in their
  // depths alone.
  blocked_view view;
  std::fill(view.depth.begin(), view.depth.end(), 1500);
  std::fill(view.unfiltered.begin(), view.unfiltered.end(), 1500);
  return view;
}

// The region covers the whole image, so plane_placement::of maps pixels one to one. The detection
// thresholds not set here keep their defaults, and the tests' expectations depend on them.
configuration_data_t detection_configuration() {
  configuration_data_t configuration;
  configuration.native_width = width;
  configuration.native_height = height;
  configuration.region_of_interest = {0, 0, width, height};
  configuration.mode_meta.integration_length = 0.0005f;  // 500 us
  configuration.detect_blk_parameters.enable_detect = true;
  configuration.detect_blk_parameters.roi = {16, 12, 32, 24};
  return configuration;
}

orla_meta_data frame_with_exposure(std::int32_t exposure) {
  orla_meta_data meta;
  meta.extra_data.exposure = exposure;
  return meta;
}

// The height follows from the plane's size, so 3072 values at width 64 give 48 rows. The view is
// built on the vector's own pointer, so the vector has to outlive the detector that reads it.
template <typename T>
image_view<const T> view_of(const std::vector<T>& plane, std::uint64_t plane_width) {
  return {plane_width, plane.size() / plane_width, plane.size(), plane.data()};
}

// Carries the switching memory from frame to frame, as a caller of the detector must. Aggregate
// initialization lets a test start in a chosen state, as with debounce{1, 0}.
struct debounce {
  std::uint8_t state = 0;
  std::uint16_t counter = 0;

  std::uint8_t judge(const blocked_view& view, const configuration_data_t& configuration, std::int32_t exposure = 500) {
    // The detector works on this struct's state and counter, which is how a count survives
    // although the detector is gone after the call.
    blockage_detector detector(view_of(view.unfiltered, width), view_of(view.confidence, width), state, counter);
    // The statistics must be gathered before decide, which judges the frame by them.
    detector.collect(configuration.detect_blk_parameters.roi, view.depth.data(),
                     plane_placement::of(configuration.region_of_interest));
    return detector.decide(configuration, frame_with_exposure(exposure));
  }
};

TEST(BlockageDetector, SwitchesOnTheThirdBlockedFrameAndAClearFrameRestartsTheCount) {
  const auto configuration = detection_configuration();
  const blocked_view blocked;
  const blocked_view clear = clear_view();
  debounce memory;
  EXPECT_EQ(memory.judge(blocked, configuration), 0);
  EXPECT_EQ(memory.judge(blocked, configuration), 0);
  // Two blocked frames have been counted by now. The clear one takes the counter back to 0, so the
  // switch needs three more in a row and not just one.
  EXPECT_EQ(memory.judge(clear, configuration), 0);
  EXPECT_EQ(memory.counter, 0);
  EXPECT_EQ(memory.judge(blocked, configuration), 0);
  EXPECT_EQ(memory.judge(blocked, configuration), 0);
  EXPECT_EQ(memory.judge(blocked, configuration), 1);
  // The switch itself also resets the counter, so the way back to clear starts from 0.
  EXPECT_EQ(memory.counter, 0);
  // Back to clear after state_switching_count[1] clear frames.
  EXPECT_EQ(memory.judge(clear, configuration), 1);
  // Still the second clear frame of three, so the answer remains blocked.
  EXPECT_EQ(memory.judge(clear, configuration), 1);
  EXPECT_EQ(memory.judge(clear, configuration), 0);
}

TEST(BlockageDetector, LogsEachTestItRunsAndStopsAtTheFirstFailure) {
  const auto configuration = detection_configuration();
  debounce memory;
  testing::log_capture log;
  memory.judge(blocked_view{}, configuration);
  // The whole list is compared, so a repeated, missing or reordered message fails as well.
  EXPECT_EQ(log.texts(), (std::vector<std::string>{"[BLK]algo1=true", "[BLK]algo2=true", "[BLK]algo3=true"}));
  EXPECT_TRUE(log.contains(level::info, "[BLK]algo3=true"));
  log.clear();
  // One blocked frame has not switched the state, so the window count still applies here. It
  // fails, and the two later tests leave no message.
  memory.judge(clear_view(), configuration);
  EXPECT_EQ(log.texts(), std::vector<std::string>{"[BLK]algo1=false"});
}

TEST(BlockageDetector, OnceBlockedTheWindowCountIsWaived) {
  const auto configuration = detection_configuration();
  // The object stays near but more of the window is valid.
  blocked_view near;
  // Fills the window exactly, making all 32 * 24 = 768 pixels valid at 200 mm instead of the 10 of
  // the blocked view.
  for (std::uint32_t y = 12; y < 36; ++y) {
    for (std::uint32_t x = 16; x < 48; ++x) near.depth[(y * width) + x] = 200;
  }
  debounce clear_state;
  EXPECT_EQ(clear_state.judge(near, configuration), 0);
  EXPECT_EQ(clear_state.counter, 0);
  // Same frame, but starting from blocked: the first test now passes although the count is as high
  // as before. The frame agrees with the state, so the counter stays at 0.
  debounce blocked_state{1, 0};
  testing::log_capture log;
  EXPECT_EQ(blocked_state.judge(near, configuration), 1);
  EXPECT_EQ(blocked_state.counter, 0);
  EXPECT_TRUE(log.contains(level::info, "[BLK]algo1=true"));
}

TEST(BlockageDetector, HistogramBinsOfTheUnfilteredDepth) {
  const auto configuration = detection_configuration();
  blocked_view view = clear_view();
  // 1000 mm and above (codes too) in bin 10; 32002 and negative values
  // nowhere.
  const std::vector<std::uint16_t> values{0, 99, 100, 999, 1000, 32001, 32010, 32002, 40000};
  // The background must be 32002, which is counted nowhere. With the 1500 of the clear view, the
  // remaining pixels would swamp bin 10.
  std::fill(view.unfiltered.begin(), view.unfiltered.end(), 32002);
  std::copy(values.begin(), values.end(), view.unfiltered.begin());
  std::uint8_t state = 0;
  std::uint16_t counter = 0;
  blockage_detector detector(view_of(view.unfiltered, width), view_of(view.confidence, width), state, counter);
  detector.collect(configuration.detect_blk_parameters.roi, view.depth.data(),
                   plane_placement::of(configuration.region_of_interest));
  // 0 and 99 give bin 0 its 2, 100 goes to bin 1, 999 to bin 9, and 1000, 32001 and 32010 to bin
  // 10. 40000 is -25536 as a signed 16-bit value and so is not counted.
  const std::array<std::uint32_t, 11> expected{2, 1, 0, 0, 0, 0, 0, 0, 0, 1, 3};
  EXPECT_EQ(detector.statistics().histogram, expected);
  EXPECT_EQ(detector.statistics().valid_count, width * height);
  EXPECT_EQ(detector.statistics().window_count, 32u * 24u);
  EXPECT_EQ(detector.statistics().window_depth_sum, 32 * 24 * 1500);
}

TEST(BlockageDetector, ConfidenceBoundsScaleOnlyAboveTheModesIntegration) {
  const auto configuration = detection_configuration();
  // 2.5 lies above the plain upper bound of 2.0 but below the doubled one of 4.0, so the result
  // tells whether scaling took place.
  blocked_view bright;
  std::fill(bright.confidence.begin(), bright.confidence.end(), 2.5f);
  struct exposure_case {
    std::int32_t exposure;
    bool passes;
  };
  // Bounds [0.3, 2.0]: unscaled at or below 500 us, doubled at 1000 us.
  for (const auto& [exposure, passes] : {exposure_case{400, false}, {500, false}, {1000, true}}) {
    // A fresh state for each exposure keeps one case from counting towards the next.
    debounce memory;
    testing::log_capture log;
    memory.judge(bright, configuration, exposure);
    EXPECT_TRUE(log.contains(level::info, passes ? "[BLK]algo3=true" : "[BLK]algo3=false")) << exposure;
  }
}

TEST(BlockageDetector, ACroppedBinnedPlaneIsReadWithinItselfAtItsNativePositions) {
  // A 0x5901-like mode: region [40, 30, 240, 180] of 320x240, binned 2x2.
  constexpr std::uint64_t native_width = 320;
  const std::vector<std::uint16_t> unfiltered(native_width * 240, 32002);
  const std::vector<float> confidence(native_width * 240, 0.5f);
  // 120x90 pixels starting at native column 40 and row 30, two native pixels apart. The last one
  // sits at column 40 + 119 * 2 = 278 and row 30 + 89 * 2 = 208, inside 320x240.
  const plane_placement placement{120, 90, 40, 30, 2, 2};
  const std::vector<std::int16_t> depth(placement.width * placement.height, 400);
  std::uint8_t state = 0;
  std::uint16_t counter = 0;
  blockage_detector detector(view_of(unfiltered, native_width), view_of(confidence, native_width), state, counter);
  // The window is in native pixels. Its 20 columns and 20 rows hold 10 x 10 output pixels at step
  // 2, hence a count of 100 and a confidence sum of 100 * 0.5 = 50.
  detector.collect({40, 30, 20, 20}, depth.data(), placement);
  EXPECT_EQ(detector.statistics().valid_count, 120u * 90u);
  EXPECT_EQ(detector.statistics().window_count, 100u);
  EXPECT_FLOAT_EQ(detector.statistics().window_confidence_sum, 50.0f);
}

TEST(BlockageDetector, PositionsOutsideTheSnapshotsAreSkipped) {
  // The snapshots cover only the top left 16x8 of the 64x48 depth plane, so just 128 positions
  // have something to read.
  const std::vector<std::uint16_t> unfiltered(16 * 8, 100);
  const std::vector<float> confidence(16 * 8, 1.0f);
  const std::vector<float> depth(width * height, 300.0f);
  std::uint8_t state = 0;
  std::uint16_t counter = 0;
  blockage_detector detector(view_of(unfiltered, 16), view_of(confidence, 16), state, counter);
  detector.collect({0, 0, width, height}, depth.data(), plane_placement::of({0, 0, width, height}));
  EXPECT_EQ(detector.statistics().histogram[1], 16u * 8u);
  EXPECT_FLOAT_EQ(detector.statistics().window_confidence_sum, 16.0f * 8.0f);
  // Valid depths are counted over the whole plane, whether or not a snapshot covers them.
  EXPECT_EQ(detector.statistics().valid_count, width * height);
}

TEST(BlockageDetector, WithoutAnEngineOrADepthPlaneTheAnswerIsZeroAndTheStateStays) {
  const auto configuration = detection_configuration();
  std::vector<float> depth(width * height, 200.0f);
  processor_output_t output;
  output.planes[processor_output_t::depth_float] = {depth.data(), depth.size()};
  // Both start away from zero, so a reset would show. It also makes clear that the answer 0 is not
  // simply the stored state.
  std::uint8_t state = 1;
  std::uint16_t counter = 2;
  const auto whole = plane_placement::of(configuration.region_of_interest);
  EXPECT_EQ(detect_blockage(nullptr, configuration, orla_meta_data{}, output, whole, state, counter), 0);
  EXPECT_EQ(detect_blockage(nullptr, configuration, orla_meta_data{}, processor_output_t{}, whole, state, counter), 0);
  EXPECT_EQ(state, 1);
  EXPECT_EQ(counter, 2);
}

// One change to otherwise accepted parameters, and the exact text expected for it.
struct validation_case {
  std::string name;
  std::function<void(detect_blk_parameters_t&)> change;
  std::string refusal;  // empty: accepted
};

// The region {8, 8, 300, 200} ends at column 308 and row 208, so 16 + 300 = 316 and 12 + 300 = 312
// run past it. 0xFFFF is -1 and 0x8000 is -32768 as signed 16-bit values. NaN is refused with the
// text of a negative start, though NaN < 0 is false, so a plain comparison would let it through.
TEST(BlockageDetector, ValidationNamesTheFirstBrokenLimit) {
  using p = detect_blk_parameters_t;
  const std::vector<validation_case> cases{
      {"passing", [](p&) {}, ""},
      {"left of the region", [](p& s) { s.roi.x = 4; }, "roi.x(=4) < config_roi.x(=8)"},
      {"above the region", [](p& s) { s.roi.y = 4; }, "roi.y(=4) < config_roi.y(=8)"},
      {"right edge beyond", [](p& s) { s.roi.width = 300; },
       "roi.x(=16) + roi.width(=300) > config_roi.x(=8) + config_roi.width(=300)"},
      {"bottom edge beyond", [](p& s) { s.roi.height = 300; },
       "roi.y(=12) + roi.height(=300) > config_roi.y(=8) + config_roi.height(=200)"},
      {"width 0", [](p& s) { s.roi.width = 0; }, "roi.width(=0) < 1"},
      {"height 0", [](p& s) { s.roi.height = 0; }, "roi.height(=0) < 1"},
      {"negative pixel number", [](p& s) { s.max_roi_valid_pixel_number = 0xFFFF; }, "max_roi_valid_pixel_number < 0"},
      {"negative average depth", [](p& s) { s.max_roi_valid_average_depth = 0x8000; },
       "max_roi_valid_average_depth < 0"},
      {"negative peak bin", [](p& s) { s.depth_most_frequent_bin_number = 0xFFFF; },
       "depth_most_frequent_bin_number < 0"},
      {"peak bin 11", [](p& s) { s.depth_most_frequent_bin_number = 11; }, "10 < depth_most_frequent_bin_number"},
      {"negative count range start", [](p& s) { s.depth_most_frequent_count_value_range[0] = 0xFFFF; },
       "depth_most_frequent_count_value_range[0] < 0"},
      {"negative count range end", [](p& s) { s.depth_most_frequent_count_value_range[1] = 0xFFFF; },
       "depth_most_frequent_count_value_range[1] < 0"},
      {"negative near pixel number", [](p& s) { s.min_near_distance_pixel_number = 0xFFFF; },
       "min_near_distance_pixel_number < 0"},
      {"negative near bin", [](p& s) { s.near_distance_depth_bin_number = 0xFFFF; },
       "near_distance_depth_bin_number < 0"},
      {"near bin 11", [](p& s) { s.near_distance_depth_bin_number = 11; }, "10 < near_distance_depth_bin_number"},
      {"negative confidence start", [](p& s) { s.roi_confidence_average_range[0] = -0.1f; },
       "roi_confidence_average_range[0] < 0"},
      {"NaN confidence start",
       [](p& s) { s.roi_confidence_average_range[0] = std::numeric_limits<float>::quiet_NaN(); },
       "roi_confidence_average_range[0] < 0"},
      {"negative confidence end", [](p& s) { s.roi_confidence_average_range[1] = -0.1f; },
       "roi_confidence_average_range[1] < 0"},
      {"switching count 0 to blocked", [](p& s) { s.state_switching_count[0] = 0; }, "state_switching_count[0] <= 0"},
      {"switching count 0 to clear", [](p& s) { s.state_switching_count[1] = 0; }, "state_switching_count[1] <= 0"},
      {"count range falling",
       [](p& s) {
         // Neither end is negative, so only the comparison of the two can refuse this range.
         s.depth_most_frequent_count_value_range = {300, 70};
       },
       "depth_most_frequent_count_value_range[0] > depth_most_frequent_count_value_range[1]"},
      {"confidence range falling",
       [](p& s) {
         s.roi_confidence_average_range = {2.0f, 0.3f};
       },
       "roi_confidence_average_range[0] > roi_confidence_average_range[1]"},
      // Both broken: the earlier check names it.
      {"order", [](p& s) { s.state_switching_count[0] = 0, s.roi_confidence_average_range[1] = -1.0f; },
       "roi_confidence_average_range[1] < 0"},
  };
  for (const auto& c : cases) {
    // New defaults for each case, so a change cannot leak into the next one.
    detect_blk_parameters_t parameters;
    parameters.roi = {16, 12, 32, 24};
    c.change(parameters);
    testing::log_capture log;
    EXPECT_EQ(validate_detect_blk_parameters(parameters, {8, 8, 300, 200}), c.refusal.empty()) << c.name;
    // A refusal logs exactly one message, at error level; accepted parameters log nothing.
    const std::vector<testing::captured_message> expected =
        c.refusal.empty() ? std::vector<testing::captured_message>{}
                          : std::vector<testing::captured_message>{{level::err, c.refusal}};
    EXPECT_EQ(log.messages(), expected) << c.name;
  }
}

}  // namespace
}  // namespace tessera
