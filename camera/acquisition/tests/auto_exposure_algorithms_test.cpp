#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <type_traits>
#include <vector>

#include "acquisition/auto_exposure.h"
#include "acquisition/auto_exposure_algo00.h"
#include "acquisition/auto_exposure_algo01.h"
#include "acquisition/auto_exposure_algo02.h"
#include "acquisition/auto_exposure_samples.h"
#include "tap_frames.h"
#include "tessera/log_manager.h"
#include "tessera/testing/log_capture.h"

namespace tessera {
namespace {

using testing::flat_payload;
using testing::tap_mode;
using testing::tap_payload;

const std::vector<std::int32_t> ladder{10, 133, 256, 379, 502, 625, 748, 871, 994};

orla_meta_data exposed(std::int32_t exposure) {
  orla_meta_data meta;
  meta.extra_data.exposure = exposure;
  return meta;
}

// A 32x24 mode (768 samples) configured on the range [10, 1000].
template <typename Algorithm>
struct configured {
  configuration_data_t mode = tap_mode(32, 24);
  Algorithm control;

  explicit configured(std::function<void(configuration_data_t&)> change = {}) {
    if (change) change(mode);
    // The parameter check follows the algorithm the parameters name.
    mode.auto_exposure_parameters.algo_id = std::is_same_v<Algorithm, auto_exposure_algo00>   ? 0
                                            : std::is_same_v<Algorithm, auto_exposure_algo01> ? 1
                                                                                              : 2;
    EXPECT_TRUE(control.configure(mode, mode.auto_exposure_parameters, {10, 1000}));
  }
  exposure_decision judge(const std::vector<std::uint8_t>& payload, std::int32_t exposure) {
    return control.process(payload.data(), exposed(exposure));
  }
};

// `count` pixels (from the first) at 2047, the rest at `rest`.
std::vector<std::uint8_t> saturated_pixels(const configuration_data_t& mode, std::uint64_t count,
                                           std::uint16_t rest = 0) {
  return tap_payload(mode, [&](std::uint64_t, std::uint64_t, std::uint64_t p) {
    const std::uint16_t v = p < count ? 2047 : rest;
    return std::pair{v, v};
  });
}

TEST(AutoExposureAlgo00, LadderOfNineRungsFromTheRange) {
  auto_exposure_algo00 control;
  const auto mode = tap_mode(32, 24);
  ASSERT_TRUE(control.configure(mode, mode.auto_exposure_parameters, {10, 1000}));
  EXPECT_EQ(control.exposures(), ladder);
  EXPECT_FALSE(control.configure(mode, mode.auto_exposure_parameters, {100, 108}));
  EXPECT_TRUE(control.configure_with_exposure_list(mode, mode.auto_exposure_parameters, {5, 6, 9}));
  EXPECT_EQ(control.exposures(), (std::vector<std::int32_t>{5, 6, 9}));
  EXPECT_FALSE(control.configure_with_exposure_list(mode, mode.auto_exposure_parameters, {5, 6, 6}));
}

TEST(AutoExposureAlgo00, StepsOneRungByTheSaturatedAndBrightCounts) {
  configured<auto_exposure_algo00> a;
  const auto dark = flat_payload(a.mode, 0);
  const auto saturated = flat_payload(a.mode, 2047);
  EXPECT_EQ(a.judge(dark, 994), (exposure_decision{false, 994}));  // top rung, nothing to rise to
  EXPECT_EQ(a.judge(saturated, 10), (exposure_decision{false, 10}));
  EXPECT_EQ(a.judge(dark, 502), (exposure_decision{true, 625}));
  EXPECT_EQ(a.judge(saturated, 502), (exposure_decision{true, 379}));
  EXPECT_EQ(a.judge(dark, 500), (exposure_decision{false, 500}));  // off the ladder
  // The limit is 1.25 % of the image: 9 saturated pixels step down, 8 do
  // not, and with 8 bright ones the exposure still rises.
  EXPECT_EQ(a.judge(saturated_pixels(a.mode, 9), 502), (exposure_decision{true, 379}));
  EXPECT_EQ(a.judge(saturated_pixels(a.mode, 8), 502), (exposure_decision{true, 625}));
}

TEST(AutoExposureAlgo00, SubsamplingCountsOnlyTheSampledPixelsAgainstTheWholeRegionsLimit) {
  configured<auto_exposure_algo00> a([](configuration_data_t& mode) {
    mode.auto_exposure_parameters.subsampling_ratio_x = 3;
    mode.auto_exposure_parameters.subsampling_ratio_y = 3;
  });
  // Saturated everywhere but on the sampled grid.
  const auto off_grid = tap_payload(a.mode, [](std::uint64_t, std::uint64_t, std::uint64_t p) {
    const std::uint16_t v = (p % 32) % 3 == 0 && (p / 32) % 3 == 0 ? 0 : 2047;
    return std::pair{v, v};
  });
  EXPECT_EQ(a.judge(off_grid, 502), (exposure_decision{true, 625}));
}

TEST(AutoExposureAlgo00, TheRegionBeyondTheSamplesCountsAsZeros) {
  // 16x12 subsampling: 4 samples of a 768-pixel region, the limit 9. At a
  // threshold of 0 the 764 unsampled pixels are saturated too.
  configured<auto_exposure_algo00> a([](configuration_data_t& mode) {
    mode.auto_exposure_parameters.subsampling_ratio_x = 16;
    mode.auto_exposure_parameters.subsampling_ratio_y = 12;
    mode.auto_exposure_parameters.saturation_threshold = 0;
  });
  EXPECT_EQ(a.judge(flat_payload(a.mode, 0), 502), (exposure_decision{true, 379}));
}

TEST(AutoExposureAlgo01, StepsDownOneThreeOrEightRungsBySaturatedCount) {
  configured<auto_exposure_algo01> a;
  // q = 768 x 0.01 = 7.68: the limit 7, 4q 30, 16q 122.
  struct step_case {
    std::uint64_t saturated;
    std::int32_t from;
    std::int32_t to;
  };
  for (const auto& [count, from, to] : {step_case{7, 748, 625},
                                        {15, 748, 625},
                                        {30, 748, 625},
                                        {31, 748, 379},
                                        {122, 748, 379},
                                        {123, 748, 10},
                                        {768, 994, 10}}) {
    EXPECT_EQ(a.judge(saturated_pixels(a.mode, count), from), (exposure_decision{true, to})) << count;
  }
}

TEST(AutoExposureAlgo01, ADarkFrameRisesByTheCappedHeadroom) {
  configured<auto_exposure_algo01> a;
  // Every sample 0: the ratios are capped at 1000 / 10, so the exposure
  // rises to rung min(9, (i + 1) x 100) - 1.
  EXPECT_EQ(a.judge(flat_payload(a.mode, 0), 10), (exposure_decision{true, 994}));
  // A control value at 90 % of saturation or above never rises.
  EXPECT_EQ(a.judge(flat_payload(a.mode, 1500), 10), (exposure_decision{false, 10}));
  EXPECT_EQ(a.judge(flat_payload(a.mode, 0), 11), (exposure_decision{false, 11}));
}

TEST(AutoExposureAlgo01, ARegionWithoutSamplesKeepsTheExposure) {
  configured<auto_exposure_algo01> a([](configuration_data_t& mode) { mode.auto_exposure_parameters.roi.width = 0; });
  EXPECT_EQ(a.judge(flat_payload(a.mode, 0), 133), (exposure_decision{false, 133}));
}

TEST(AutoExposureAlgo02, KeepsTheRangeMaximumOnADarkScene) {
  configured<auto_exposure_algo02> a;
  EXPECT_EQ(a.control.range(), (exposure_range{10, 1000}));
  EXPECT_EQ(a.judge(flat_payload(a.mode, 300), 1000), (exposure_decision{false, 1000}));
  EXPECT_FALSE(a.control.configure_with_exposure_list(a.mode, a.mode.auto_exposure_parameters, ladder));
}

TEST(AutoExposureAlgo02, AnExposureOutsideSixteenBitsIsAnsweredUnchanged) {
  configured<auto_exposure_algo02> a;
  const auto dark = flat_payload(a.mode, 300);
  for (const std::int32_t exposure : {0, -5, 65536, INT_MAX}) {
    EXPECT_EQ(a.judge(dark, exposure), (exposure_decision{false, exposure})) << exposure;
  }
}

TEST(AutoExposureAlgo02, ASaturatedFocalAreaReducesThroughTheLowPass) {
  configured<auto_exposure_algo02> a;
  // Factor 0: the estimate is 10 % of the exposure.
  EXPECT_EQ(a.judge(flat_payload(a.mode, 2047), 500), (exposure_decision{true, 50}));
  EXPECT_EQ(a.judge(flat_payload(a.mode, 2047), 50), (exposure_decision{true, 10}));  // clamped
}

TEST(AutoExposureAlgo02, TheConfinedMicroframeAloneIsJudged) {
  // Two microframes per frequency: the first dark, the second saturated.
  const auto judge_with = [](std::int32_t confined) {
    configured<auto_exposure_algo02> a([&](configuration_data_t& mode) {
      mode = tap_mode(32, 24, 1, 2);
      mode.auto_exposure_parameters.confined_microframe_index = confined;
    });
    const auto payload = tap_payload(a.mode, [](std::uint64_t m, std::uint64_t, std::uint64_t) {
      const std::uint16_t v = m == 0 ? 300 : 2047;
      return std::pair{v, v};
    });
    return a.judge(payload, 500);
  };
  EXPECT_LT(judge_with(-1).exposure, 500);
  EXPECT_GT(judge_with(0).exposure, 500);
}

TEST(AutoExposureAlgo02, TheFrequencyNeedingTheShorterExposureDecides) {
  for (const std::uint64_t saturated_frequency : {0u, 1u}) {
    configured<auto_exposure_algo02> a([](configuration_data_t& mode) { mode = tap_mode(32, 24, 2); });
    const auto payload = tap_payload(a.mode, [&](std::uint64_t m, std::uint64_t, std::uint64_t) {
      const std::uint16_t v = m == saturated_frequency ? 2047 : 300;
      return std::pair{v, v};
    });
    EXPECT_EQ(a.judge(payload, 500), (exposure_decision{true, 50})) << saturated_frequency;
  }
}

TEST(AutoExposureAlgo02, TheActiveIlluminationModeAlwaysRaisesEvenBelowOne) {
  // Taps at 1550, 1500 and 1450: the headroom factors 1260 / 1370, 1260 /
  // 1320 and 1260 / 1270 are all below 1; the brightest level bounds the
  // samples the illumination is measured on.
  configured<auto_exposure_algo02> plain;
  const auto payload = tap_payload(plain.mode, [](std::uint64_t, std::uint64_t, std::uint64_t p) {
    const auto v = static_cast<std::uint16_t>(1550 - 50 * (p % 3));
    return std::pair{v, v};
  });
  EXPECT_EQ(plain.judge(payload, 500), (exposure_decision{false, 500}));
  configured<auto_exposure_algo02> active([](configuration_data_t& mode) {
    mode.auto_exposure_parameters.target_minimum_active_illum_control_mode = true;
  });
  const auto level = log_manager::instance().level();
  log_manager::instance().set_level(spdlog::level::debug);
  testing::log_capture log;
  const exposure_decision decision = active.judge(payload, 500);
  log_manager::instance().set_level(level);
  EXPECT_TRUE(decision.changed);
  EXPECT_LT(decision.exposure, 500);
  EXPECT_TRUE(log.contains(spdlog::level::debug, "AutoExposure: roi average of active_illumination = 0"));
  EXPECT_TRUE(log.contains(spdlog::level::debug, "AutoExposure: adaptive active noise offset = 8.5"));
}

// Closed loop: a scene whose taps grow with exposure times reflectance
// over the parameters' dark offset, judged frame after frame from a start
// until the exposure holds for five frames. A dim scene (reflectance 0.15
// to 1 across the image) starts at the lowest exposure, a bright one (0.5
// to 3) at the highest. The ladder algorithms step by (rung + 1) x
// headroom, so their range starts at its own step: [100, 900] gives the
// rungs 100, 200, ... 900.
struct loop_result {
  std::int32_t exposure = 0;
  std::uint64_t saturated = 0;
  bool settled = false;
};

loop_result settle(const configuration_data_t& mode, exposure_range range, double brightest, std::int32_t start) {
  const auto control = create_auto_exposure(mode);
  const testing::tap_scene scene{
      [&](std::uint64_t p) { return brightest * (0.15 + 0.85 * static_cast<double>(p % 32) / 31.0); },
      static_cast<double>(mode.auto_exposure_parameters.dark_offset)};
  loop_result result{start};
  int steady = 0;
  for (int frame = 0; frame < 40 && steady < 5; ++frame) {
    if (!control->configure(mode, mode.auto_exposure_parameters, range)) return result;
    const auto payload = scene.frame(mode, result.exposure);
    const exposure_decision decision = control->process(payload.data(), exposed(result.exposure));
    steady = decision.exposure == result.exposure ? steady + 1 : 0;
    result.exposure = decision.exposure;
  }
  result.settled = steady == 5;
  const auto payload = scene.frame(mode, result.exposure);
  // Component 0's first tap is the brightest of a pixel.
  for (std::uint64_t p = 0; p < 32 * 24; ++p) result.saturated += ae::first_tap(payload.data() + 4 * p) >= 1600 ? 1 : 0;
  return result;
}

TEST(AutoExposureClosedLoop, EachAlgorithmSettlesFromADarkAndASaturatedStart) {
  struct loop_case {
    std::int32_t algorithm;
    exposure_range range;
  };
  for (const auto& [algorithm, range] : {loop_case{0, {100, 900}}, {1, {100, 900}}, {2, {10, 1000}}}) {
    const auto mode = testing::with_algorithm(tap_mode(32, 24), algorithm);
    const auto from_dark = settle(mode, range, 1.0, range.minimum);
    const auto from_saturated = settle(mode, range, 3.0, range.maximum);
    EXPECT_TRUE(from_dark.settled) << algorithm;
    EXPECT_TRUE(from_saturated.settled) << algorithm;
    // Risen well above the start, fallen well below, and fewer saturated
    // pixels than 1.25 % of the image either way.
    EXPECT_GT(from_dark.exposure, 4 * range.minimum) << algorithm;
    EXPECT_LT(from_saturated.exposure, range.maximum / 2) << algorithm;
    EXPECT_LT(from_dark.saturated, 10u) << algorithm;
    EXPECT_LT(from_saturated.saturated, 10u) << algorithm;
  }
}

}  // namespace
}  // namespace tessera
