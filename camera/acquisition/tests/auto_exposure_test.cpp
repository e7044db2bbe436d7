/*
 * Checks what the auto exposure algorithms share: the factory that picks one by id, the refusal of
 * modes whose samples would lie outside the payload, and the ae:: sample readers. The sample tests
 * follow the data: build_component_lists turns a mode into byte offsets, region_grid picks the
 * pixels, and region_maximum_image or pixel_statistics reads the taps there. Payloads come from a
 * formula or a fixed seed, so expected values can be worked out by hand or recomputed with the
 * plain tap readers.
 */
#include "acquisition/auto_exposure.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "acquisition/auto_exposure_algo00.h"
#include "acquisition/auto_exposure_algo01.h"
#include "acquisition/auto_exposure_algo02.h"
#include "acquisition/auto_exposure_samples.h"
#include "tap_frames.h"
#include "tessera/testing/log_capture.h"

namespace tessera {
namespace {

using testing::tap_mode;
using testing::with_algorithm;

// A dynamic_cast to the wrong class gives null, so the first three checks prove the concrete type;
// the temporary owner lives until the end of its statement.
TEST(AutoExposureFactory, MakesTheAlgorithmOfTheModesId) {
  const auto mode = tap_mode(32, 24);
  EXPECT_NE(dynamic_cast<auto_exposure_algo00*>(create_auto_exposure(with_algorithm(mode, 0)).get()), nullptr);
  EXPECT_NE(dynamic_cast<auto_exposure_algo01*>(create_auto_exposure(with_algorithm(mode, 1)).get()), nullptr);
  EXPECT_NE(dynamic_cast<auto_exposure_algo02*>(create_auto_exposure(with_algorithm(mode, 2)).get()), nullptr);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(create_auto_exposure(with_algorithm(mode, 3)), nullptr);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Error: Unknown auto exposure algorithm type.\n");
}

struct refusal_case {
  std::string name;
  std::function<void(configuration_data_t&)> change;
};

// Whatever the parameter check says, a mode whose samples cannot be read
// where the algorithms read them is refused by every algorithm.
TEST(AutoExposureConfigure, RefusesWhatWouldReadOutsideThePayload) {
  using m = configuration_data_t;
  // Each entry spoils one thing. The last is about overflow: 2^62 accumulations of 4-byte pixels
  // come to 2^64 bytes, which wraps to 0 in 64 bits and would look as if it fitted the payload.
  const std::vector<refusal_case> cases{
      {"pixels of 2 bytes", [](m& c) { c.bytes_per_pixel = 2; }},
      {"NaN focal ratio", [](m& c) { c.auto_exposure_parameters.roi_focal_area_ratio = std::nanf(""); }},
      {"focal ratio above 1", [](m& c) { c.auto_exposure_parameters.roi_focal_area_ratio = 1.5f; }},
      {"region beyond the image",
       [](m& c) {
         c.auto_exposure_parameters.roi = {0, 0, 33, 24};
       }},
      {"region past 32 bits",
       [](m& c) {
         // x + width wraps to 1 in 32 bits, which would pass a bound of 32, so the bound must not
         // be checked on a 32-bit sum.
         c.auto_exposure_parameters.roi = {0xFFFFFFFF, 0, 2, 24};
       }},
      {"subsampling 0", [](m& c) { c.auto_exposure_parameters.subsampling_ratio_x = 0; }},
      {"no frequencies", [](m& c) { c.modulation_frequencies.clear(); }},
      {"no microframes", [](m& c) { c.number_of_microframes = 0; }},
      {"no accumulation", [](m& c) { c.accumulation_size = 0; }},
      {"no components", [](m& c) { c.number_of_components = 0; }},
      {"no meta components", [](m& c) { c.mode_meta.component_count = 0; }},
      {"phase step beyond the components", [](m& c) { c.phase_steps[2] = 4; }},
      {"phase-step list too short", [](m& c) { c.phase_steps.pop_back(); }},
      {"payload one byte short", [](m& c) { --c.payload_size; }},
      {"huge accumulation", [](m& c) { c.accumulation_size = std::uint64_t{1} << 62; }},
  };
  for (const std::int32_t algorithm : {0, 1, 2}) {
    for (const auto& c : cases) {
      auto mode = with_algorithm(tap_mode(32, 24), algorithm);
      // With the parameter check off, the refusal has to come from elsewhere, so readability
      // cannot hang on that switch.
      mode.auto_exposure_parameters.enable_parameter_check = false;
      c.change(mode);
      auto control = create_auto_exposure(mode);
      ASSERT_NE(control, nullptr);
      testing::log_capture log;
      EXPECT_FALSE(control->configure(mode, mode.auto_exposure_parameters, {10, 1000})) << algorithm << " " << c.name;
    }
  }
}

TEST(AutoExposureConfigure, ANaNParameterFailsTheCheckWhenItIsOn) {
  auto mode = with_algorithm(tap_mode(32, 24), 2);
  // NaN compares false with every bound, so a bare `value < 0.0f` would let it pass; the check has
  // to catch it separately, though its message prints that comparison.
  mode.auto_exposure_parameters.target_active_level = std::numeric_limits<float>::quiet_NaN();
  auto control = create_auto_exposure(mode);
  testing::log_capture log;
  EXPECT_FALSE(control->configure(mode, mode.auto_exposure_parameters, {10, 1000}));
  EXPECT_TRUE(log.contains(spdlog::level::err, "target_active_level(=nan) < 0.0f"));
}

TEST(AutoExposureSamples, ComponentListsFollowThePhaseStepsOfEachMicroframe) {
  // Two frequencies, two microframes each, accumulation 2; the steps of the
  // second microframe group reversed.
  auto mode = tap_mode(4, 2, 2, 2, 2);
  for (std::size_t group = 0; group < 8; ++group) {
    // Only the odd groups, frequency 1 here, get the order 3, 2, 1, 0, so a list built from the
    // wrong group's steps would show.
    if (group % 2 == 1) std::reverse(mode.phase_steps.begin() + group * 4, mode.phase_steps.begin() + group * 4 + 4);
  }
  ASSERT_TRUE(ae::samples_readable(mode, mode.auto_exposure_parameters));
  const std::uint64_t component = 4 * 4 * 2;
  const std::uint64_t microframe = mode.payload_size / 8;
  ae::component_lists lists;
  ae::build_component_lists(mode, 1, ae::all_microframes, lists);
  ASSERT_EQ(lists.size(), 4u);
  for (std::size_t k = 0; k < lists.size(); ++k) {
    const std::uint64_t group = 2 * k + 1;  // frequency 1 of each microframe group
    EXPECT_EQ(lists.frequencies[k], 1u);
    // A component takes 4 bytes x 8 pixels = 32. For k = 1 the group is 3, so the list starts 3 x
    // 32 = 96 bytes into the fourth group.
    EXPECT_EQ(lists.list(k)[0], 3 * component + group * microframe) << k;
    EXPECT_EQ(lists.list(k)[3], 0 * component + group * microframe) << k;
  }
  ae::build_component_lists(mode, ae::all_frequencies, 0, lists);
  EXPECT_EQ(lists.size(), 4u);                  // microframe 0 of each accumulation, both frequencies
  // Groups run frequency fastest, then microframe, then accumulation, so accumulation 1 starts at
  // group 4. The lists are ordered otherwise: accumulation 1 of frequency 0 already comes second.
  EXPECT_EQ(lists.list(1)[0], 4 * microframe);  // accumulation 1, frequency 0
}

TEST(AutoExposureSamples, MaximumImageAndTapStatistics) {
  const auto mode = tap_mode(6, 4);
  auto parameters = mode.auto_exposure_parameters;
  parameters.roi = {1, 1, 5, 3};
  parameters.subsampling_ratio_x = 2;
  parameters.subsampling_ratio_y = 2;
  // Tap a of component c at pixel p is 10 p + c; tap b is 2047 minus that
  // on component 3 only.
  const auto payload = testing::tap_payload(mode, [](std::uint64_t, std::uint64_t c, std::uint64_t p) {
    const auto a = static_cast<std::uint16_t>(10 * p + c);
    return std::pair{a, static_cast<std::uint16_t>(c == 3 ? 2047 - a : 0)};
  });
  ae::component_lists lists;
  ae::build_component_lists(mode, ae::all_frequencies, ae::all_microframes, lists);
  const ae::sample_grid grid = ae::region_grid(parameters);
  // A region 5 wide and 3 high at step 2 rounds up: columns 0, 2, 4 and rows 0, 2 from its corner.
  ASSERT_EQ(grid.size(), 3u * 2u);
  // Prefilled with 99, which is no expected value, so a sample left unwritten shows.
  std::vector<std::int16_t> image(grid.size(), 99);
  ae::region_maximum_image(payload.data(), lists, mode.native_width, grid, image);
  // Samples at columns 1, 3, 5 of rows 1 and 3.
  const std::vector<std::int16_t> expected{2047 - 73, 2047 - 93, 2047 - 113, 2047 - 193, 2047 - 213, 2047 - 233};
  // Pixel 7 comes first (row 1 x 6 + column 1): its tap a on component 3 is 73, so tap b is 1974
  // and beats its other taps.
  EXPECT_EQ(image, expected);

  const ae::tap_statistics taps = ae::pixel_statistics(payload.data(), lists, grid.pixel(1, mode.native_width));
  // Pixel 9: d = 90, 91, 92, 2 * 93 - 2047.
  EXPECT_EQ(taps.active, 90 + 91 + 92 + (2047 - 2 * 93));
  EXPECT_EQ(taps.common, 0 + 0 + 0 + 93);
  // With d = a - b this is |d0 - d2| + |d1 - d3|: 2 + 1952 = 1954.
  EXPECT_EQ(taps.amplitude, std::abs(90 - 92) + std::abs(91 - (2 * 93 - 2047)));
}

TEST(AutoExposureSamples, TheMaximumImageReadsAMarkedTapAsTheCeiling) {
  const auto mode = tap_mode(6, 4);
  auto parameters = mode.auto_exposure_parameters;
  parameters.roi = {0, 0, 6, 4};
  // At step 1 over the whole image, sample index and pixel index are the same, so expected[5] is
  // pixel 5.
  parameters.subsampling_ratio_x = parameters.subsampling_ratio_y = 1;
  // Pixel 5's tap b is marked saturated (its low bits 0) on component 2
  // only; every other tap reads 100 + c.
  const auto payload = testing::tap_payload(mode, [](std::uint64_t, std::uint64_t c, std::uint64_t p) {
    const auto a = static_cast<std::uint16_t>(100 + c);
    return std::pair{a, static_cast<std::uint16_t>(p == 5 && c == 2 ? 4000 : a)};
  });
  ae::component_lists lists;
  ae::build_component_lists(mode, ae::all_frequencies, ae::all_microframes, lists);
  const ae::sample_grid grid = ae::region_grid(parameters);
  std::vector<std::int16_t> image(grid.size());
  ae::region_maximum_image(payload.data(), lists, mode.native_width, grid, image);
  std::vector<std::int16_t> expected(grid.size(), 103);
  expected[5] = 2047;
  EXPECT_EQ(image, expected);
}

TEST(AutoExposureSamples, TheMaximumImageFormsAgreeOnAnyGrid) {
  const auto mode = tap_mode(37, 11);
  // Taps of every 12-bit reading, some marked saturated, under noise bits.
  std::vector<std::uint8_t> payload(mode.payload_size);
  std::mt19937 random(5);
  for (std::uint8_t& byte : payload) byte = static_cast<std::uint8_t>(random());
  ae::component_lists lists;
  ae::build_component_lists(mode, ae::all_frequencies, ae::all_microframes, lists);
  struct grid_case {
    roi_t roi;
    std::uint32_t step_x;
    std::uint32_t step_y;
  };
  // The grids mix steps, offsets and row lengths. 37 samples a row at step 1 is one more than a
  // multiple of the four pixels a 16-byte SSE register holds, and 3 samples fill less than one.
  for (const auto& [roi, step_x, step_y] : {grid_case{{0, 0, 37, 11}, 1, 1},
                                            {{1, 2, 36, 9}, 3, 3},
                                            {{3, 0, 33, 11}, 2, 5},
                                            {{0, 1, 37, 10}, 7, 2},
                                            {{5, 5, 3, 4}, 1, 1}}) {
    auto parameters = mode.auto_exposure_parameters;
    parameters.roi = roi;
    parameters.subsampling_ratio_x = step_x;
    parameters.subsampling_ratio_y = step_y;
    const ae::sample_grid grid = ae::region_grid(parameters);
    // Different fill values, so a sample that neither form writes makes the comparison fail.
    std::vector<std::int16_t> portable(grid.size(), -1);
    std::vector<std::int16_t> sse(grid.size(), -2);
    ae::region_maximum_image(payload.data(), lists, mode.native_width, grid, portable, ae::maximum_image_form::portable);
    ae::region_maximum_image(payload.data(), lists, mode.native_width, grid, sse, ae::maximum_image_form::sse);
    EXPECT_EQ(sse, portable) << roi.x << "," << roi.y << " step " << step_x << "x" << step_y;
    // The portable form reads each tap as the samples' own reader does.
    for (std::uint64_t s = 0; s < grid.size(); ++s) {
      std::int16_t largest = 0;
      for (std::size_t k = 0; k < lists.size(); ++k) {
        for (std::uint64_t c = 0; c < lists.components; ++c) {
          const std::uint8_t* pixel = payload.data() + lists.list(k)[c] + 4 * grid.pixel(s, mode.native_width);
          largest = std::max({largest, ae::first_tap(pixel), ae::second_tap(pixel)});
        }
      }
      ASSERT_EQ(portable[s], largest) << s;
    }
  }
}

TEST(AutoExposureSamples, ATapMarkedSaturatedReadsAsTheCeiling) {
  // Little-endian pairs: 0x0800 reads as the ceiling; 0xF234 loses its top four bits and gives
  // 0x234.
  const std::uint8_t pixel[4] = {0x00, 0x08, 0x34, 0xF2};  // a saturated, b = 0x234 under noise bits
  EXPECT_EQ(ae::first_tap(pixel), 2047);
  EXPECT_EQ(ae::second_tap(pixel), 0x234);
}

// A plain cast of NaN, infinity or -1e300 to a 64-bit integer is undefined in C++, so truncate has
// to settle these itself; in-range values drop the fraction toward zero.
TEST(AutoExposureSamples, TruncationSaturatesAndNaNIsZero) {
  EXPECT_EQ(ae::truncate(2.9), 2);
  EXPECT_EQ(ae::truncate(-2.9), -2);
  EXPECT_EQ(ae::truncate(std::nan("")), 0);
  EXPECT_EQ(ae::truncate(std::numeric_limits<double>::infinity()), std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(ae::truncate(-1e300), std::numeric_limits<std::int64_t>::min());
}

}  // namespace
}  // namespace tessera
