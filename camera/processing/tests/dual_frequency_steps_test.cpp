/*
 * Checks the steps that turn two modulation frequencies into one depth, one confidence and their
 * error codes, against values worked out by hand or recomputed in the test. The dealiasing tests
 * build a mode from ranges in metres with ranges_mode or mode_1000, send single pixels through
 * dealias_one and turn the phase back into millimetres with phase_to_mm. The other tests call the
 * plane functions directly on small buffers, some holding filler values that reveal a write in the
 * wrong place. Only the reflectance test needs a ts_filter, whose preset it edits between runs.
 * The tests share no mutable state, so their order does not matter.
 */
#include "processing/dual_frequency_steps.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "filter_preset.h"
#include "processing/aligned_plane.h"
#include "ts_filter.h"

namespace tessera {
namespace {

// Halved because light covers the distance twice: a modulation frequency f repeats every
// light_speed_half / f metres, so 40.8 MHz gives about 3.674 m.
constexpr float light_speed_half = 149896224.0f;  // metres per second, halved
constexpr float nan = std::numeric_limits<float>::quiet_NaN();

// A two-frequency mode over the three ranges in metres; only the fields
// dealiasing reads.
configuration_data_t ranges_mode(float r0, float r1, float e, bool forced = false) {
  configuration_data_t configuration;
  configuration.unambiguous_ranges = {r0, r1};
  configuration.effective_unambiguous_range = e;
  configuration.modulation_frequencies = {light_speed_half / r0, light_speed_half / r1};
  configuration.processor_parameters.dealias_index_dual_forced_enable = forced;
  return configuration;
}

// The 0x1000 pair: 40.8 and 61.2 MHz, effective range that of 20.4 MHz.
configuration_data_t mode_1000(bool forced) {
  const float r0 = light_speed_half / 40.8e6f;
  const float r1 = light_speed_half / 61.2e6f;
  // Forcing shrinks the effective range to the low range, so the low depth has a single turn.
  // Otherwise it is 2 x r0 = 3 x r1, about 7.35 m.
  return ranges_mode(r0, r1, forced ? r0 : light_speed_half / 20.4e6f, forced);
}

// m and n are the effective range divided by the low and the high range, rounded to whole turns,
// and k is the inverse of n modulo m. For 60/100 MHz that is 3 and 5 turns, and 5 x 2 = 10 leaves
// 1 modulo 3, so k is 2.
TEST(dealias_turns_of, turns_and_inverse_follow_the_ranges_and_bad_ranges_are_refused) {
  struct row {
    const char* name;
    configuration_data_t configuration;
    bool accepted;
    dealias_turns turns;
  };
  // In the forced row E / R1 is about 1.5 and counts as 2 turns; modulo 1 the inverse is 0. Among
  // the refused rows, 4 x k is always even and never leaves 1 modulo 2, 1 m over 3 m rounds to 0
  // turns, and 6 m over 1e-6 m makes six million turns.
  const std::vector<row> rows{
      {"0x1000 forced", mode_1000(true), true, {1, 2, 0}},
      {"0x1000 free", mode_1000(false), true, {2, 3, 1}},
      {"60/100 MHz",
       ranges_mode(light_speed_half / 60e6f, light_speed_half / 100e6f, light_speed_half / 20e6f),
       true,
       {3, 5, 2}},
      {"M 2 N 4 has no inverse", ranges_mode(3.0f, 1.5f, 6.0f), false, {}},
      {"zero range", ranges_mode(0.0f, 1.5f, 6.0f), false, {}},
      {"negative range", ranges_mode(3.0f, -1.5f, 6.0f), false, {}},
      {"not finite", ranges_mode(3.0f, 2.0f, nan), false, {}},
      {"infinite effective range", ranges_mode(3.0f, 2.0f, std::numeric_limits<float>::infinity()), false, {}},
      {"effective range below half a low turn", ranges_mode(3.0f, 2.0f, 1.0f), false, {}},
      {"more turns than 16 bits hold", ranges_mode(1e-6f, 1e-6f, 6.0f), false, {}},
  };
  for (const auto& r : rows) {
    // The -1 values show that a refusal leaves the caller's turns as they were, while an accepted
    // row must overwrite all three.
    dealias_turns turns{-1, -1, -1};
    EXPECT_EQ(dealias_turns_of(r.configuration, turns), r.accepted) << r.name;
    const dealias_turns expected = r.accepted ? r.turns : dealias_turns{-1, -1, -1};
    EXPECT_EQ(turns.m, expected.m) << r.name;
    EXPECT_EQ(turns.n, expected.n) << r.name;
    EXPECT_EQ(turns.k, expected.k) << r.name;
  }
  configuration_data_t one_range = ranges_mode(3.0f, 2.0f, 6.0f);
  one_range.unambiguous_ranges.pop_back();
  dealias_turns turns;
  EXPECT_FALSE(dealias_turns_of(one_range, turns));
}

// One pixel through dealias_depth.
struct dealias_pixel_result {
  bool ok = false;
  std::uint16_t phase = 0;
  std::uint16_t confidence = 0;
};
// The by-value parameters serve as planes of one pixel, hence the count of 1. The defaults give
// both frequencies the same amplitude and a confidence sum of 200.
dealias_pixel_result dealias_one(const configuration_data_t& configuration, std::uint16_t d0, std::uint16_t d1,
                                 std::uint16_t c0 = 100, std::uint16_t c1 = 100, float sq0 = 1.0f, float sq1 = 1.0f) {
  dealias_pixel_result result;
  result.ok = dealias_depth(configuration, &d0, &d1, &sq0, &sq1, &c0, &c1, &result.phase, &result.confidence, 1);
  return result;
}

float phase_to_mm(const configuration_data_t& configuration, std::uint16_t phase) {
  return static_cast<float>(phase) * configuration.effective_unambiguous_range * 1000.0f / 32768.0f;
}

TEST(dealias_depth, two_turns_of_the_low_frequency_unfold_both_depths) {
  // E = 2 R0 = 3 R1: M = 2, N = 3, k = 1.
  const auto configuration = ranges_mode(3.0f, 2.0f, 6.0f);
  // For 4500 mm the folded depths are 1500 and 500; one low turn gives 1500 + 3000 and two high
  // turns give 500 + 2 x 2000, which agree. The truths are whole millimetres, so folding them
  // loses nothing.
  for (const int truth : {500, 1900, 2500, 3100, 4500, 5500}) {
    const auto d0 = static_cast<std::uint16_t>(truth % 3000);
    const auto d1 = static_cast<std::uint16_t>(truth % 2000);
    const auto result = dealias_one(configuration, d0, d1);
    ASSERT_TRUE(result.ok);
    EXPECT_NEAR(phase_to_mm(configuration, result.phase), truth, 1.0f) << truth;
    EXPECT_EQ(result.confidence, 200);
  }
  // Depths that no turn pair explains fall outside the window.
  EXPECT_EQ(dealias_one(configuration, 2900, 100).phase, 32769);
}

TEST(dealias_depth, one_low_turn_keeps_blends_or_cancels_by_the_distance_to_the_low_depth) {
  // The high-frequency depth lies 200 mm from the low one: dealiased about
  // 1200 mm against d0 = 1000 mm. The threshold T = ratio / sqrt(c1).
  struct row {
    const char* name;
    std::uint32_t mode;
    float ratio;        // with c1 = 10000, T = ratio / 100
    float expected_mm;  // 0 for cancelled
  };
  // The gap between the depths is 200 mm. Mode 0 keeps the dealiased depth at T = 300 and cancels
  // it at T = 100. Mode 1 falls back to d0 instead: at T = 100 the gap exceeds Th = 120, at T =
  // 300 it stays below Tl = 240 and 1200 mm is kept, and at T = 200 the blend is 1100 mm.
  const std::vector<row> rows{
      {"mode 0 inside T", 0, 30000.0f, 1200.0f},
      {"mode 0 beyond T", 0, 10000.0f, 0.0f},
      {"mode 1 beyond 1.2 T takes d0", 1, 10000.0f, 1000.0f},
      // T = 200: Tl 160, Th 240, s = (200 - 160) / 80.
      {"mode 1 between blends", 1, 20000.0f, 1200.0f * 0.5f + 1000.0f * 0.5f},
      {"mode 1 below 0.8 T keeps", 1, 30000.0f, 1200.0f},
      {"other mode keeps", 7, 10000.0f, 1200.0f},
  };
  for (const auto& r : rows) {
    auto configuration = mode_1000(true);
    auto& parameters = configuration.processor_parameters;
    parameters.dealias_index_dual_mixed_cancel_mode = r.mode;
    parameters.dealias_index_dual_mixed_invalid_th_ratio = r.ratio;
    const auto result = dealias_one(configuration, 1000, 1200, 100, 10000);
    ASSERT_TRUE(result.ok) << r.name;
    // A cancelled pixel carries the invalid code, which phase_to_mm would turn into a depth just
    // past the effective range, so the code itself is compared.
    if (r.expected_mm == 0.0f) {
      EXPECT_EQ(result.phase, 32769) << r.name;
    } else {
      EXPECT_NEAR(phase_to_mm(configuration, result.phase), r.expected_mm, 2.0f) << r.name;
    }
  }
}

TEST(dealias_depth, the_forced_high_turns_reach_a_wall_beyond_the_high_range) {
  const auto configuration = mode_1000(true);
  const float r1_mm = configuration.unambiguous_ranges[1] * 1000.0f;
  const int truth = 3000;
  // R1 is about 2449.3 mm, so a wall at 3000 mm folds to 551 mm after rounding. One high turn
  // brings it back to 3000.3 mm, and the tolerance has to absorb that rounding.
  const auto d1 = static_cast<std::uint16_t>(std::lround(truth - r1_mm));
  const auto result = dealias_one(configuration, truth, d1);
  ASSERT_TRUE(result.ok);
  EXPECT_NEAR(phase_to_mm(configuration, result.phase), truth, 1.5f);
}

TEST(dealias_depth, codes_confidences_and_dark_pixels) {
  const auto configuration = ranges_mode(3.0f, 2.0f, 6.0f);
  struct row {
    const char* name;
    std::uint16_t d0, d1, c0, c1;
    float sq0, sq1;
    std::uint16_t phase, confidence;
  };
  // Depth codes from 32001 up come back 768 higher, so 32005 becomes 32773, and a code in the low
  // depth hides one in the high depth. Saturation clears the confidence only when its code is the
  // one reported; the other codes keep the sum. A valid 500 mm over 6 m is 500 / 6000 x 32768 =
  // 2730.7, stored as 2731, and 20000 + 20000 is capped at 32767.
  const std::vector<row> rows{
      {"saturated low", 32002, 500, 100, 100, 1.0f, 1.0f, 32770, 0},
      {"category code low", 32005, 500, 100, 100, 1.0f, 1.0f, 32773, 200},
      {"invalid high", 500, 32001, 100, 100, 1.0f, 1.0f, 32769, 200},
      {"saturated high", 500, 32002, 100, 100, 1.0f, 1.0f, 32770, 0},
      {"low wins over high", 32001, 32002, 100, 100, 1.0f, 1.0f, 32769, 200},
      {"confidences saturate", 500, 500, 20000, 20000, 1.0f, 1.0f, 2731, 32767},
      {"no signal at either frequency", 500, 500, 0, 0, 0.0f, 0.0f, 32769, 0},
      {"amplitude not a number", 500, 500, 1, 1, nan, 1.0f, 32769, 2},
  };
  for (const auto& r : rows) {
    const auto result = dealias_one(configuration, r.d0, r.d1, r.c0, r.c1, r.sq0, r.sq1);
    ASSERT_TRUE(result.ok) << r.name;
    EXPECT_EQ(result.phase, r.phase) << r.name;
    EXPECT_EQ(result.confidence, r.confidence) << r.name;
  }
}

TEST(dealias_depth, a_refused_configuration_writes_nothing) {
  std::uint16_t d = 500, c = 100, phase = 7, confidence = 9;
  float sq = 1.0f;
  // The first mode is refused because turns 2 and 4 have no inverse, the second because of its
  // zero range. Both refusals must come before any write, so the outputs still hold 7 and 9.
  for (const auto& configuration : {ranges_mode(3.0f, 1.5f, 6.0f), ranges_mode(0.0f, 1.5f, 6.0f)}) {
    EXPECT_FALSE(dealias_depth(configuration, &d, &d, &sq, &sq, &c, &c, &phase, &confidence, 1));
    EXPECT_EQ(phase, 7);
    EXPECT_EQ(confidence, 9);
  }
  // With a count of 0 no plane may be read, so null pointers are acceptable and the valid
  // configuration alone gives success.
  EXPECT_TRUE(dealias_depth(ranges_mode(3.0f, 2.0f, 6.0f), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                            nullptr, nullptr, 0));
}

TEST(compute_squared_amplitudes, both_forms_give_the_same_bits_and_stay_within_count) {
  std::mt19937 random(21);
  std::uniform_int_distribution<int> sample(-32768, 32767);
  std::vector<std::uint64_t> lengths;
  // Lengths 1 to 17 give a loop over blocks of four or eight samples every possible tail, both
  // with and without a full block before it.
  for (std::uint64_t length = 1; length <= 17; ++length) lengths.push_back(length);
  lengths.push_back(640 * 480);
  // A sum of squares is never negative, so -1 behind the end can only be the filler, and a vector
  // store that overran the tail would replace it.
  constexpr float guard = -1.0f;
  for (const std::uint64_t length : lengths) {
    aligned_plane<std::int16_t> i, q;
    i.resize(length);
    q.resize(length);
    for (std::uint64_t k = 0; k < length; ++k) {
      i[k] = static_cast<std::int16_t>(sample(random));
      q[k] = static_cast<std::int16_t>(sample(random));
    }
    // These squares add up to 2147418113, just under 2^31, an extreme that random samples would
    // seldom reach.
    i[0] = -32768;
    q[0] = 32767;
    std::array<aligned_plane<float>, 2> out;
    for (auto& plane : out) {
      plane.resize(length + 8);
      std::fill(plane.begin(), plane.end(), guard);
    }
    EXPECT_TRUE(
        compute_squared_amplitudes(i.data(), q.data(), out[0].data(), length, squared_amplitude_form::portable));
    EXPECT_TRUE(compute_squared_amplitudes(i.data(), q.data(), out[1].data(), length, squared_amplitude_form::sse));
    for (std::uint64_t k = 0; k < length; ++k) {
      // 32767 squared needs more than the 24 significant bits of a float, so the order of rounding
      // and adding can change the last bit. The portable form must match this expression, and
      // memcmp then holds the sse form to the same bits.
      const float fi = i[k], fq = q[k];
      ASSERT_EQ(out[0][k], fq * fq + fi * fi) << length << " " << k;
      ASSERT_EQ(std::memcmp(&out[0][k], &out[1][k], sizeof(float)), 0) << length << " " << k;
    }
    for (std::uint64_t k = length; k < length + 8; ++k) ASSERT_EQ(out[1][k], guard) << length;
  }
}

TEST(compute_squared_amplitudes, unaligned_planes_take_the_portable_loop) {
  aligned_plane<std::int16_t> i, q;
  aligned_plane<float> out;
  i.resize(17);
  q.resize(17);
  out.resize(17);
  std::fill(i.begin(), i.end(), std::int16_t{3});
  std::fill(q.begin(), q.end(), std::int16_t{-4});
  // Starting one element in shifts the sample planes by 2 bytes and the float plane by 4, so they
  // lose the alignment of the plane start. The call must still succeed with 9 + 16 = 25, and
  // out[0], in front of the destination, must stay 0.
  EXPECT_TRUE(compute_squared_amplitudes(i.data() + 1, q.data() + 1, out.data() + 1, 16, squared_amplitude_form::sse));
  EXPECT_EQ(out[0], 0.0f);
  for (std::size_t k = 1; k < 17; ++k) EXPECT_EQ(out[k], 25.0f) << k;
}

TEST(create_raw_confidence, sums_both_frequencies_and_marks_saturation) {
  struct row {
    const char* name;
    std::int16_t i0, q0, i1, q1;
    std::uint16_t after0, after1;
  };
  // Each frequency adds |i| + |q|: 3 + 4 = 7, then 5 + 6 more makes 18. A sample of 32767 means
  // saturation, marked 65535 after frequency 0 and ending as 0 after frequency 1. The sum 32000 +
  // 800 is capped at 32767, and 32768 + 32768 must be capped too, since 65536 would wrap to 0 in
  // 16 bits.
  const std::vector<row> rows{
      {"plain sums", 3, -4, -5, 6, 7, 18},
      {"saturated in frequency 0", 32767, 0, 10, 10, 65535, 0},
      {"saturated in frequency 1 only", 10, 10, 32767, 0, 20, 0},
      {"sum reaches 32768", 16000, -16000, 400, 400, 32000, 32767},
      {"largest samples saturate, never wrap", -32768, -32768, 1, 1, 32767, 32767},
  };
  for (const auto& r : rows) {
    // The same raw value passes through both calls, so frequency 0 must come first: the second
    // call adds to its sum or resolves its saturation mark.
    std::uint16_t raw = 0;
    create_raw_confidence(&r.i0, &r.q0, &raw, 1, 0);
    EXPECT_EQ(raw, r.after0) << r.name;
    create_raw_confidence(&r.i1, &r.q1, &raw, 1, 1);
    EXPECT_EQ(raw, r.after1) << r.name;
  }
}

TEST(create_calibrated_phase_saturation_map, marks_saturated_phases_and_keeps_earlier_marks) {
  const std::vector<std::uint16_t> phase{0, 32770, 32769, 100};
  // Only 32770 is carried into the map; the plain invalid code 32769 is not. The last pixel is
  // already marked, and its ordinary phase of 100 must not clear it.
  std::vector<std::uint16_t> map{0, 0, 0, 32770};
  create_calibrated_phase_saturation_map(phase.data(), map.data(), phase.size());
  EXPECT_EQ(map, (std::vector<std::uint16_t>{0, 32770, 0, 32770}));
}

ts::camera_geometry::camera_parameters small_camera() {
  ts::camera_geometry::camera_parameters camera;
  camera.width = 4;
  camera.height = 2;
  camera.fx = camera.fy = 4.0f;
  return camera;
}

// Presents a whole vector as a one-row view into its storage, so the vector must outlive the view
// and keep its size. T cannot be deduced through remove_const_t and has to be named, which lets a
// const view come from a plain vector.
template <typename T>
image_view<T> view_of(std::vector<std::remove_const_t<T>>& plane) {
  return {plane.size(), 1, plane.size(), plane.data()};
}

TEST(highly_reflective_aliased_pixels_detection, only_invalid_pixels_with_too_much_signal_change) {
  ts_filter engine(small_camera(), 32001);
  auto& group = engine.current_preset().highly_reflective_aliased_pixels_detection;
  group.max_reflectance_low = 1000.0f;
  group.max_reflectance_high = 100.0f;
  engine.set_adaptive_reflectance_factors(1.0f, 2.0f);  // limits 2000 and 200
  // confidence x depth^2 x 1e-6: 100 x 5000^2 x 1e-6 = 2500 (low), 10 x
  // 5000^2 x 1e-6 = 250 (high).
  std::vector<std::uint16_t> depth0{5000, 4000, 5000, 5000, 5000, 100};
  std::vector<std::uint16_t> depth1{100, 100, 100, 5000, 4000, 100};
  std::vector<std::uint16_t> confidence0{100, 100, 100, 0, 0, 100};
  std::vector<std::uint16_t> confidence1{0, 0, 0, 10, 10, 0};
  // Pixels 0 and 3 exceed their limits. Pixels 1 and 4, at 4000 mm, reach only 1600 and 160 and
  // keep 32001. Pixel 2 has a valid depth and pixel 5 a different code, so neither changes. With
  // categorization off the marked pixels get 32001 again and the plane looks untouched.
  for (const bool categorize : {false, true}) {
    engine.current_preset().invalid_pixel_categorization.enabled = categorize;
    const std::uint16_t code = categorize ? 32060 : 32001;
    std::vector<std::uint16_t> depth{32001, 32001, 1500, 32001, 32001, 32002};
    highly_reflective_aliased_pixels_detection(
        engine, view_of<std::uint16_t>(depth), view_of<const std::uint16_t>(depth0),
        view_of<const std::uint16_t>(depth1), view_of<const std::uint16_t>(confidence0),
        view_of<const std::uint16_t>(confidence1));
    EXPECT_EQ(depth, (std::vector<std::uint16_t>{code, 32001, 1500, code, 32001, 32002})) << categorize;
  }
}

TEST(invalid_pixel_categorization, codes_reach_both_z_planes_negated_only_for_float_planar_output) {
  struct row {
    std::int32_t float_depth;
    std::int32_t radial;
    bool negated;
  };
  // Codes are negated only when float_depth is exactly 1 and radial is 0; they then become 32000
  // minus the code, so 32060 gives -60. A float_depth of 2 behaves like 0.
  const std::vector<row> rows{{0, 0, false}, {1, 0, true}, {1, 1, false}, {0, 1, false}, {2, 0, false}};
  const std::vector<std::uint16_t> depth_copy{1200, 32001, 32060, 0xFFFF};
  const std::uint64_t n = depth_copy.size();
  for (const auto& r : rows) {
    // The output is planar, x, y and z of n values each, so z starts at 2 x n. The filler 7 must
    // survive in x and y, and in z wherever the depth is valid or 0xFFFF.
    std::vector<std::int16_t> int16(3 * n, 7);
    std::vector<float> floats(3 * n, 7.0f);
    invalid_pixel_categorization(depth_copy.data(), int16.data(), floats.data(), n, r.float_depth, r.radial);
    const std::vector<std::int16_t> z =
        r.negated ? std::vector<std::int16_t>{7, -1, -60, 7} : std::vector<std::int16_t>{7, 32001, 32060, 7};
    EXPECT_EQ(std::vector<std::int16_t>(int16.begin() + 2 * n, int16.end()), z) << r.float_depth << r.radial;
    for (std::uint64_t k = 0; k < n; ++k) EXPECT_EQ(floats[2 * n + k], static_cast<float>(z[k])) << k;
    EXPECT_EQ(std::vector<std::int16_t>(int16.begin(), int16.begin() + 2 * n), std::vector<std::int16_t>(2 * n, 7));
  }
}

TEST(copy_clamped_to_unsigned, negative_values_become_zero) {
  const std::vector<std::int16_t> in{-1, 0, 5, 32767, -32768};
  std::vector<std::uint16_t> out(in.size());
  EXPECT_EQ(copy_clamped_to_unsigned(in.data(), in.data() + in.size(), out.data()), out.data() + out.size());
  EXPECT_EQ(out, (std::vector<std::uint16_t>{0, 0, 5, 32767, 0}));
}

TEST(copy_clamped_to_unsigned, clamps_every_value_in_blocks_and_tails_from_any_start) {
  // The largest start plus the longest length, 3 + 65536 + 37, ends exactly at the end of this
  // buffer; longer cases need a larger one.
  std::vector<std::int16_t> in(65536 + 40);
  // 7919 is odd, so its multiples modulo 65536 visit each 16-bit value once in every 65536
  // entries, and the longest copy therefore tests every possible input.
  for (std::size_t k = 0; k < in.size(); ++k) in[k] = static_cast<std::int16_t>(static_cast<std::uint16_t>(k * 7919));
  for (const std::size_t start : {0, 1, 3}) {
    for (const std::size_t length : {0, 1, 7, 8, 9, 23, 65536 + 37}) {
      // The extra last element keeps 0xabcd unless the copy writes past its length; with length 0
      // it is the only element.
      std::vector<std::uint16_t> out(length + 1, 0xabcd);
      const std::int16_t* first = in.data() + start;
      EXPECT_EQ(copy_clamped_to_unsigned(first, first + length, out.data()), out.data() + length);
      for (std::size_t k = 0; k < length; ++k)
        ASSERT_EQ(out[k], first[k] < 0 ? 0 : first[k]) << "start " << start << " length " << length << " at " << k;
      EXPECT_EQ(out[length], 0xabcd) << "start " << start << " length " << length;
    }
  }
}

}  // namespace
}  // namespace tessera
