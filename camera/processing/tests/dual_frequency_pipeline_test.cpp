#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "allocation_counter.h"
#include "dual_frequency_fixture.h"
#include "filter_preset.h"
#include "preset_document.h"
#include "tessera/testing/log_capture.h"
#include "tq/clock.h"
#include "ts_filter.h"

namespace tessera::testing {
namespace {

using plane_index = processor_output_t::plane_index;

// The scene is drawn through the pinhole of this configuration, the same lens the tests hand to
// configure, so that the depth the processor projects can be compared with the wall's distance.
std::vector<std::uint8_t> payload_of(const configuration_data_t& configuration, const sim::scene::scene& scene) {
  payload_request request;
  request.scene = scene;
  request.lens = pinhole_for(configuration);
  return build_payload(configuration, request);
}

// With both flags at 0 the frame needs no filter engines, so callers can give configure an empty
// preset document and read depth that no filter has smoothed. The argument is a copy; the caller's
// properties keep their flags.
processing_properties without_engines(processing_properties properties) {
  properties.processing = 0;
  properties.filtering = 0;
  return properties;
}

// T has to be the element type of the plane, as the cast checks nothing, and k is row x width +
// column of the output image, which is smaller than the native one after a crop or binning. The
// value is that of the latest frame.
template <typename T>
T value_at(const dual_frequency_processor& processor, plane_index index, std::size_t k) {
  return static_cast<const T*>(processor.output()->planes[index].data)[k];
}

// Walls before and beyond each frequency's range come back at their
// distance through every depth form: the bundle's 0x1000 (effective range
// R0 = 3.67 m, forced), the same pair dealiased over 7.35 m, and 60/100 MHz
// over 7.49 m.
TEST(dual_frequency_pipeline, walls_come_back_at_their_distance_in_every_depth_form) {
  struct mode_case {
    const char* name;
    configuration_data_t configuration;
    std::vector<double> walls;
  };
  // With ranges of 3674 and 2449 mm, the wall at 3000 reads 3000 at the low frequency and 551 at
  // the high one, one turn short. At 5000 both have wrapped, to 1326 and 101, and one low turn and
  // two high ones bring them back. At 60/100 MHz the ranges are 2498 and 1499 mm, so 4000 reads
  // 1502 and 1002. Every wall lies inside its mode's effective range; beyond that the distance
  // would be ambiguous.
  const std::vector<mode_case> modes{
      {"0x1000 forced", small_dual_mode(64, 16), {1000.0, 2000.0, 3000.0}},
      {"40.8/61.2", two_frequency_configuration(two_frequency_shape(64, 16)), {3000.0, 5000.0}},
      {"60/100", two_frequency_configuration(two_frequency_shape(64, 16, pair_60_100)), {4000.0}},
  };
  struct form {
    const char* name;
    bool int16;
    bool float_depth;
    bool x_and_y;
    bool radial;
  };
  const std::vector<form> forms{
      {"int16 only", true, false, false, false},      {"float only", false, true, false, false},
      {"both with x and y", true, true, true, false}, {"radial int16", true, false, false, true},
      {"radial float", false, true, false, true},
  };
  for (const auto& mode : modes) {
    for (const auto& f : forms) {
      const auto properties = without_engines(depth_properties(f.int16, f.float_depth, f.x_and_y, f.radial));
      dual_frequency_processor processor({});
      ASSERT_TRUE(
          processor.configure(mode.configuration, {}, pinhole_for(mode.configuration), properties, {}, nullptr));
      // One configured processor takes the walls in turn, so a value left over from the wall
      // before would show up as a wrong distance.
      for (const double wall : mode.walls) {
        SCOPED_TRACE(std::string(mode.name) + " " + f.name + " " + std::to_string(wall));
        const auto payload = payload_of(mode.configuration, wall_at(wall));
        tq720_error_details_t error{};
        ASSERT_EQ(processor.process(mode.configuration, {}, payload.data(), frame_meta(480), properties, 0, &error),
                  (process_result{true, 0}));
        EXPECT_STREQ(error.message, "success");
        EXPECT_EQ(processor.output()->ready, 1);
        // The centre of a pinhole sees the wall head on: radial and planar
        // depth agree there.
        const std::size_t centre = 8 * 64 + 32;
        const double bound = sample_rounding_bound_mm(
            mode.configuration, value_at<std::uint16_t>(processor, plane_index::confidence, centre));
        if (f.int16) {
          EXPECT_NEAR(value_at<std::int16_t>(processor, plane_index::depth_int16, centre), wall, bound);
        }
        if (f.float_depth) {
          EXPECT_NEAR(value_at<float>(processor, plane_index::depth_float, centre), wall, bound);
        }
      }
    }
  }
}

TEST(dual_frequency_pipeline, the_default_presets_filter_the_wall) {
  const auto configuration = small_dual_mode(64, 16);
  const auto properties = depth_properties(true, true, true, false, true);
  dual_frequency_processor processor({});
  ASSERT_TRUE(
      processor.configure(configuration, {}, pinhole_for(configuration), properties, bundle_filter_presets(), nullptr));
  const auto payload = payload_of(configuration, wall_at(2000.0));
  // The engines stay in place between the frames, and the checks below read the second one, so the
  // wall must also survive whatever the filters keep from the first.
  for (int frame = 0; frame < 2; ++frame) {
    ASSERT_EQ(processor.process(configuration, {}, payload.data(), frame_meta(480), properties, 0, nullptr),
              (process_result{true, 0}));
  }
  // Filtered radial depth comes back in whole millimetres and smoothed.
  EXPECT_NEAR(value_at<std::int16_t>(processor, plane_index::depth_int16, 8 * 64 + 32), 2000, 4);
  EXPECT_NEAR(value_at<float>(processor, plane_index::depth_float, 8 * 64 + 32), 2000.0f, 4.0f);
  EXPECT_GT(value_at<std::uint16_t>(processor, plane_index::confidence, 8 * 64 + 32), 0);
}

TEST(dual_frequency_pipeline, saturated_and_dark_pixels_carry_their_codes) {
  const auto configuration = two_frequency_configuration(two_frequency_shape(64, 16));
  for (const bool radial : {false, true}) {
    SCOPED_TRACE(radial ? "radial" : "planar");
    const auto properties = without_engines(depth_properties(true, true, false, radial));
    dual_frequency_processor processor({});
    ASSERT_TRUE(processor.configure(configuration, {}, pinhole_for(configuration), properties, {}, nullptr));
    const auto saturated = payload_of(configuration, wall_with_saturated_patch(2000.0));
    ASSERT_EQ(processor.process(configuration, {}, saturated.data(), frame_meta(480), properties, 0, nullptr),
              (process_result{true, 0}));
    const std::size_t centre = 8 * 64 + 32;
    EXPECT_EQ(value_at<std::int16_t>(processor, plane_index::depth_int16, centre), 32002);
    // The codes are whole numbers far below 2^24, which a float holds exactly, so an exact
    // comparison is right here.
    EXPECT_EQ(value_at<float>(processor, plane_index::depth_float, centre), 32002.0f);
    // The same processor now gets a frame without saturation: the corner, pixel 0, falls on the
    // dark background and takes the other code, while the centre has to go from 32002 back to a
    // measured 2000.
    const auto dark = payload_of(configuration, patch_on_dark_background(2000.0, 0.3));
    ASSERT_EQ(processor.process(configuration, {}, dark.data(), frame_meta(480), properties, 0, nullptr),
              (process_result{true, 0}));
    EXPECT_EQ(value_at<std::int16_t>(processor, plane_index::depth_int16, 0), 32001);
    EXPECT_EQ(value_at<float>(processor, plane_index::depth_float, 0), 32001.0f);
    EXPECT_NEAR(value_at<std::int16_t>(processor, plane_index::depth_int16, centre), 2000, 2);
  }
}

// Confidence saturation filling: engines that configure never made count
// as having none of the settings that would skip it.
TEST(dual_frequency_pipeline, saturated_pixels_take_the_largest_confidence_with_engines_missing) {
  auto configuration = two_frequency_configuration(two_frequency_shape(64, 16));
  configuration.processor_parameters.confidence_saturation_filling_enable = true;
  configuration.tsfilter_preset_post = 0;
  const auto payload = payload_of(configuration, wall_with_saturated_patch(2000.0));
  for (const bool flags_on : {false, true}) {
    SCOPED_TRACE(flags_on ? "flags on, no engines" : "flags off");
    auto properties = depth_properties(true, false, false, false, flags_on);
    properties.processing = flags_on ? 1 : 0;
    dual_frequency_processor processor({});
    // With pre-filtering asked for, configure makes the pre-filters; take
    // them away by configuring without the flag.
    auto configured = properties;
    // Only configure sees processing = 0. The frame below is processed with the original
    // properties, so in the second round it asks for pre-filters that this processor does not hold
    // and has to go on without them.
    configured.processing = 0;
    ASSERT_TRUE(processor.configure(configuration, {}, pinhole_for(configuration), configured, {}, nullptr));
    ASSERT_EQ(processor.process(configuration, {}, payload.data(), frame_meta(480), properties, 0, nullptr),
              (process_result{true, 0}));
    const auto confidence = plane_values<std::uint16_t>(processor.output()->planes[plane_index::confidence]);
    const auto depth = plane_values<std::int16_t>(processor.output()->planes[plane_index::depth_int16]);
    std::uint16_t largest = 0;
    for (std::size_t k = 0; k < depth.size(); ++k) {
      // Saturated pixels are left out of the maximum, because their confidence is the value under
      // test: counting it in would let a centre with too large a confidence pass as its own
      // maximum.
      if (depth[k] != 32002) largest = std::max(largest, confidence[k]);
    }
    // Makes sure that the centre really is one of the pixels left out above; otherwise the last
    // comparison would say nothing about filling.
    ASSERT_EQ(depth[8 * 64 + 32], 32002);
    EXPECT_GT(largest, 0);
    EXPECT_EQ(confidence[8 * 64 + 32], largest);
  }
}

TEST(dual_frequency_pipeline, accumulation_and_iq_hdr_layouts_give_the_wall) {
  for (const auto layout : {two_frequency_layout::accumulated, two_frequency_layout::iq_hdr}) {
    SCOPED_TRACE(layout == two_frequency_layout::accumulated ? "accumulated" : "iq hdr");
    const auto configuration = two_frequency_configuration(two_frequency_shape(64, 16, pair_0x1000, layout), layout);
    const auto properties = without_engines(depth_properties(true, false, false, false));
    dual_frequency_processor processor({});
    ASSERT_TRUE(processor.configure(configuration, {}, pinhole_for(configuration), properties, {}, nullptr));
    const auto payload = payload_of(configuration, wall_at(3000.0));
    // Two frames: no sum carries from one to the next.
    for (int frame = 0; frame < 2; ++frame) {
      ASSERT_EQ(processor.process(configuration, {}, payload.data(), frame_meta(480), properties, 0, nullptr),
                (process_result{true, 0}));
      EXPECT_NEAR(value_at<std::int16_t>(processor, plane_index::depth_int16, 8 * 64 + 32), 3000, 2);
    }
  }
}

// Each frequency's conversions, as (microframe, phase-step block) pairs: the
// phase steps of block b are the four components rotated by b, so the
// first component's position names the block.
TEST(dual_frequency_pipeline, each_layout_converts_its_microframes_with_their_phase_steps_in_order) {
  struct layout_case {
    const char* name;
    two_frequency_layout layout;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> conversions;
  };
  const std::vector<layout_case> cases{
      {"plain", two_frequency_layout::plain, {{0, 0}, {1, 1}}},
      {"accumulated",
       two_frequency_layout::accumulated,
       {{0, 0}, {2, 2}, {4, 0}, {6, 2}, {1, 1}, {3, 3}, {5, 1}, {7, 3}}},
      // Frequency 1 from its short (2) then long (1) microframe.
      {"iq hdr", two_frequency_layout::iq_hdr, {{0, 0}, {2, 2}, {1, 1}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto configuration = two_frequency_configuration(two_frequency_shape(64, 16, pair_0x1000, c.layout), c.layout);
    configuration.phase_steps.clear();
    // Block 0 lists the components as 0 1 2 3, block 1 as 1 2 3 0, block 2 as 2 3 0 1. The pattern
    // repeats after four blocks, so blocks b and b + 4 look the same and the expected second
    // numbers are block numbers modulo 4.
    for (std::uint64_t block = 0; block < 4 * configuration.number_of_microframes; ++block) {
      for (std::uint64_t k = 0; k < 4; ++k) configuration.phase_steps.push_back((block + k) % 4);
    }
    const std::vector<std::uint8_t> payload(configuration.payload_size);
    // An accumulated payload holds number_of_microframes x accumulation_size microframes one after
    // the other, and the first number of each pair counts through all of them.
    const std::uint64_t microframe_size =
        configuration.payload_size / (configuration.number_of_microframes * configuration.accumulation_size);
    const std::uint64_t component_size = 64 * 16 * configuration.bytes_per_pixel;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> seen;
    // One worker, so that each conversion reaches the callable once, whole.
    dual_frequency_processor processor(
        [&](const std::array<const std::uint8_t*, 4>& components, std::int16_t*, std::int16_t*, std::uint64_t) {
          // The distance from the start of the payload names both parts. A first component at 2
          // microframes + 2 components gives the pair {2, 2}: microframe 2, whose phase steps
          // begin with component 2.
          const auto offset = static_cast<std::uint64_t>(components[0] - payload.data());
          seen.emplace_back(offset / microframe_size, (offset % microframe_size) / component_size);
          return true;
        },
        1);
    const auto properties = without_engines(depth_properties(true, false, false, false));
    ASSERT_TRUE(processor.configure(configuration, {}, pinhole_for(configuration), properties, {}, nullptr));
    ASSERT_EQ(processor.process(configuration, {}, payload.data(), frame_meta(480), properties, 0, nullptr),
              (process_result{true, 0}));
    // Vectors compare element by element, so the order counts as well as the pairs: frequency 0
    // has to be finished before the first conversion of frequency 1.
    EXPECT_EQ(seen, c.conversions);
  }
}

// IQ HDR without summing: a pixel saturated in the long microframe keeps
// the short one's I and Q; saturated in both, it is saturated.
TEST(dual_frequency_pipeline, iq_hdr_keeps_the_short_microframe_and_marks_both_saturated) {
  constexpr std::int16_t saturated = 32767;
  auto configuration = two_frequency_configuration(
      two_frequency_shape(64, 16, pair_0x1000, two_frequency_layout::iq_hdr), two_frequency_layout::iq_hdr);
  // With summing on, a pixel valid in both microframes would combine them; off, the result can be
  // traced to one microframe.
  configuration.processor_parameters.accumulate_iq_hdr_sum_enable = false;
  const std::vector<std::uint8_t> payload(configuration.payload_size);
  const std::uint64_t microframe_size = configuration.payload_size / configuration.number_of_microframes;
  dual_frequency_processor processor(
      [&](const std::array<const std::uint8_t*, 4>& components, std::int16_t* i, std::int16_t* q, std::uint64_t count) {
        // Whichever component the phase steps put first, it lies within its microframe, so the
        // whole-number division still gives the right index.
        const auto microframe = static_cast<std::uint64_t>(components[0] - payload.data()) / microframe_size;
        for (std::uint64_t k = 0; k < count; ++k) {
          // I = 1000 and Q = 0 is phase 0, hence depth 0, for every pixel that is not overwritten
          // below.
          i[k] = 1000;
          q[k] = 0;
        }
        if (microframe == 2) {  // short: a quarter turn at pixel 0, saturated at pixel 1
          i[0] = 0;
          q[0] = 1000;
          i[1] = saturated;
          q[1] = saturated;
        } else if (microframe == 1) {  // long: both saturated
          i[0] = i[1] = saturated;
          q[0] = q[1] = saturated;
        }
        return true;
      },
      1);  // one worker: the callable writes pixels 0 and 1 of whole planes
  const auto properties = without_engines(depth_properties(true, false, false, false));
  ASSERT_TRUE(processor.configure(configuration, {}, pinhole_for(configuration), properties, {}, nullptr));
  ASSERT_EQ(processor.process(configuration, {}, payload.data(), frame_meta(480), properties, 0, nullptr),
            (process_result{true, 0}));
  // I = 0 and Q = 1000 is a quarter turn, so the short microframe's value comes out as a quarter
  // of R1, 2449 / 4 = 612 mm. The saturated long microframe, converted after it, must not replace
  // it.
  EXPECT_NEAR(processor.radial_depth(1)[0], configuration.unambiguous_ranges[1] * 1000.0f / 4.0f, 1.0f);
  EXPECT_EQ(processor.radial_depth(1)[1], 32002);
  // Pixel 2 keeps the fill value in both microframes and shows that the two special pixels do not
  // spill over. The next line shows the same for frequency 0, whose microframe 0 holds nothing but
  // the fill.
  EXPECT_EQ(processor.radial_depth(1)[2], 0);
  EXPECT_EQ(processor.radial_depth(0)[0], 0);
}

TEST(dual_frequency_pipeline, a_failing_conversion_and_impossible_dealiasing_end_the_frame) {
  auto configuration = two_frequency_configuration(two_frequency_shape(64, 16));
  const auto properties = without_engines(depth_properties(true, false, false, false));
  const auto payload = payload_of(configuration, wall_at(1000.0));
  {
    // The first call returns true and the second false, so frequency 0 is converted and the frame
    // breaks off at frequency 1.
    int calls = 0;
    // One worker: the callable counts whole conversions.
    dual_frequency_processor processor(
        [&](const auto&, std::int16_t*, std::int16_t*, std::uint64_t) { return ++calls < 2; }, 1);
    ASSERT_TRUE(processor.configure(configuration, {}, pinhole_for(configuration), properties, {}, nullptr));
    // Starts with values that process has to overwrite. A failed conversion is told through the 2
    // in the result and through ready staying 0, while the error details are still set to 0 and
    // "success".
    tq720_error_details_t error{-7, "x"};
    EXPECT_EQ(processor.process(configuration, {}, payload.data(), frame_meta(480), properties, 0, &error),
              (process_result{true, 2}));
    EXPECT_EQ(error.code, 0);
    EXPECT_STREQ(error.message, "success");
    EXPECT_EQ(processor.output()->ready, 0);
  }
  // E = 2 R0 = 4 R1: 4 has no inverse modulo 2.
  configuration.unambiguous_ranges[1] = configuration.unambiguous_ranges[0] / 2.0f;
  // R0 = 3.67 m, R1 = 1.84 m and E = 7.35 m give m = 2 and n = 4, which share the factor 2.
  // configure accepts such ranges; it is process that turns them down, this time with false, -1
  // and a message. The payload still fits, as only the ranges have changed.
  configuration.effective_unambiguous_range = configuration.unambiguous_ranges[0] * 2.0f;
  dual_frequency_processor processor({});
  ASSERT_TRUE(processor.configure(configuration, {}, pinhole_for(configuration), properties, {}, nullptr));
  tq720_error_details_t error{};
  EXPECT_EQ(processor.process(configuration, {}, payload.data(), frame_meta(480), properties, 0, &error),
            (process_result{false, -1}));
  EXPECT_EQ(error.code, -1);
  EXPECT_STREQ(error.message, "failed to dealias depth map");
}

TEST(dual_frequency_pipeline, crop_with_an_offset_region_in_every_mirror_and_flip_mode) {
  const roi_t region{8, 2, 40, 10};
  auto shape = two_frequency_shape(64, 16);
  const auto full = two_frequency_configuration(shape);
  shape.region = region;
  const auto cropped = two_frequency_configuration(shape);
  const auto properties = without_engines(depth_properties(true, true, true, false));
  const auto scene = wall_with_near_box(3000.0, 1000.0, 0.3);
  dual_frequency_processor native({});
  ASSERT_TRUE(native.configure(full, {}, pinhole_for(full), properties, {}, nullptr));
  // Both processors read this one payload of the full image: the region is cut out during
  // processing, not in the samples. That is also why the cropped one is configured with the
  // pinhole of the full mode.
  const auto payload = payload_of(full, scene);
  ASSERT_EQ(native.process(full, {}, payload.data(), frame_meta(480), properties, 0, nullptr),
            (process_result{true, 0}));
  for (const std::int32_t mode : {0, 1, 2, 3}) {
    SCOPED_TRACE(mode);
    dual_frequency_processor processor({});
    ASSERT_TRUE(processor.configure(cropped, {}, pinhole_for(full), properties, {}, nullptr));
    ASSERT_EQ(processor.process(cropped, {}, payload.data(), frame_meta(480), properties, mode, nullptr),
              (process_result{true, 0}));
    // 40 x 10 pixels of the region, not the 64 x 16 of the sensor; the loops below rely on this
    // count.
    ASSERT_EQ(processor.output()->planes[plane_index::depth_int16].count, 400u);
    for (std::uint32_t y = 0; y < region.height; ++y) {
      for (std::uint32_t x = 0; x < region.width; ++x) {
        const std::uint32_t sx = (mode & 1) != 0 ? region.width - 1 - x : x;
        const std::uint32_t sy = (mode & 2) != 0 ? region.height - 1 - y : y;
        // Finds the native pixel that lands at (x, y), with bit 0 of the mode reversing columns
        // and bit 1 rows, both inside the region. For output pixel 0, mode 0 reads 2 x 64 + 8 =
        // 136, mode 1 reads 136 + 39 = 175, mode 2 reads 11 x 64 + 8 = 712 and mode 3 reads 751.
        const std::size_t from = (region.y + sy) * 64 + region.x + sx;
        const std::size_t to = y * region.width + x;
        EXPECT_EQ(value_at<std::uint16_t>(processor, plane_index::confidence, to),
                  value_at<std::uint16_t>(native, plane_index::confidence, from));
        // An assertion that ends the test at the first wrong pixel, as a wrong offset would
        // otherwise report hundreds of them.
        ASSERT_EQ(value_at<std::int16_t>(processor, plane_index::depth_int16, to),
                  value_at<std::int16_t>(native, plane_index::depth_int16, from))
            << x << "," << y;
        // Mirroring turns the sign of x, flipping that of y.
        const std::int16_t x_sign = (mode & 1) != 0 ? -1 : 1;
        // A native y of 0 turns into -0.0f here, which still compares equal to 0.
        const float y_sign = (mode & 2) != 0 ? -1.0f : 1.0f;
        ASSERT_EQ(value_at<std::int16_t>(processor, plane_index::x_int16, to),
                  x_sign * value_at<std::int16_t>(native, plane_index::x_int16, from));
        ASSERT_EQ(value_at<float>(processor, plane_index::y_float, to),
                  y_sign * value_at<float>(native, plane_index::y_float, from));
      }
    }
  }
}

TEST(dual_frequency_pipeline, binning_samples_the_grid_of_the_post_filter) {
  struct grid_case {
    std::uint32_t preset;
    std::uint32_t step;
    std::uint32_t width;
    std::uint32_t height;
  };
  const auto properties = depth_properties(true, false, false, false, true);
  // The engine bins whole cells only: sizes its factors divide.
  for (const auto g :
       {grid_case{test_preset::binning_2x2, 2, 64, 16}, grid_case{test_preset::binning_3x3, 3, 48, 12}}) {
    SCOPED_TRACE(g.step);
    // 64 x 16 does not divide by 3, so the 3 x 3 case has its own size of 48 x 12.
    auto configuration = two_frequency_configuration(two_frequency_shape(g.width, g.height));
    configuration.tsfilter_preset_post = g.preset;
    dual_frequency_processor processor({});
    ASSERT_TRUE(processor.configure(configuration, {}, pinhole_for(configuration), properties, test_presets_document(),
                                    nullptr));
    const auto payload = payload_of(configuration, wall_at(2000.0));
    ASSERT_EQ(processor.process(configuration, {}, payload.data(), frame_meta(480), properties, 0, nullptr),
              (process_result{true, 0}));
    // The planes shrink to 32 x 8 = 256 values for 2 x 2 and to 16 x 4 = 64 for 3 x 3, confidence
    // along with depth, so that both still describe the same pixels.
    const std::uint32_t columns = g.width / g.step;
    const std::uint32_t rows = g.height / g.step;
    EXPECT_EQ(processor.output()->planes[plane_index::depth_int16].count, columns * rows);
    EXPECT_EQ(processor.output()->planes[plane_index::confidence].count, columns * rows);
    // Both start at 0, which is neither expected factor, so a call that returned true without
    // setting them would be noticed.
    std::int32_t h = 0;
    std::int32_t v = 0;
    ASSERT_TRUE(processor.get_binning_factors(h, v));
    EXPECT_EQ(h, static_cast<std::int32_t>(g.step));
    EXPECT_EQ(v, static_cast<std::int32_t>(g.step));
  }
}

TEST(dual_frequency_pipeline, a_failing_chain_fails_the_frame_and_logs_once_a_second) {
  auto configuration = two_frequency_configuration(two_frequency_shape(64, 16));
  configuration.tsfilter_preset_post = 1;
  const auto properties = depth_properties(true, true, false, false, true);
  // Kept in a named string because bytes_of returns a view into it; a view of a temporary would be
  // left pointing at freed text.
  const std::string document = failing_chain_document();
  dual_frequency_processor processor({});
  ASSERT_TRUE(
      processor.configure(configuration, {}, pinhole_for(configuration), properties, bytes_of(document), nullptr));
  const auto payload = payload_of(configuration, wall_at(1000.0));
  // Holds the two frames within the one second in which a repeated line is dropped, so that the
  // count of 1 does not depend on how fast the machine runs them.
  const tq::clock::scoped_scale slow(1e6);
  const log_capture log;
  for (int frame = 0; frame < 2; ++frame) {
    tq720_error_details_t error{};
    EXPECT_EQ(processor.process(configuration, {}, payload.data(), frame_meta(480), properties, 0, &error),
              (process_result{false, -1}));
    EXPECT_STREQ(error.message, "failed to filter depth map");
  }
  EXPECT_EQ(processor.output()->ready, 0);
  int lines = 0;
  // The text after the prefix holds a status that may vary, so the prefix alone is compared;
  // starts_with adds 1 for a match and 0 otherwise.
  for (const auto& text : log.texts()) lines += text.starts_with("Failed to filter depth map - status ");
  EXPECT_EQ(lines, 1);
}

TEST(dual_frequency_pipeline, frames_after_the_first_allocate_nothing) {
  const auto configuration = small_dual_mode(64, 16);
  auto properties = depth_properties(true, true, true, false, true);
  dual_frequency_processor processor({});
  ASSERT_TRUE(
      processor.configure(configuration, {}, pinhole_for(configuration), properties, bundle_filter_presets(), nullptr));
  const auto payload = payload_of(configuration, wall_at(2000.0));
  // The first frame may still allocate, for instance buffers sized on first use, so it runs before
  // the counter is read.
  ASSERT_EQ(processor.process(configuration, {}, payload.data(), frame_meta(480), properties, 0, nullptr),
            (process_result{true, 0}));
  const auto before = engine_test::count_allocations();
  // Everything in the statement counts, the frame_meta argument and the passing assertion
  // included, so neither may allocate. All outputs and the filters are on, which takes the frame
  // through their code as well.
  ASSERT_EQ(processor.process(configuration, {}, payload.data(), frame_meta(480), properties, 0, nullptr),
            (process_result{true, 0}));
  EXPECT_EQ(engine_test::count_allocations(), before);
}

}  // namespace
}  // namespace tessera::testing
