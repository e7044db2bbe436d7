/*
 * Exercises the epsilon filter in each available form, through its public entry and through the
 * tables, past and guide planes kept in its state. The fixture builds a context, a state and
 * generated I/Q planes, and a test then changes the settings or the input and calls filter(),
 * often twice, because the temporal stage depends on the past left by the previous call. Results
 * are mostly compared exactly, with floats expected to be equal and not just close. The tests
 * below the fixture check the level function, even taps and the SIMD penalty tables on their own,
 * with fixed forms.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "epsilon_simd.h"
#include "filter_test_helpers.h"
#include "form_test.h"
#include "simd_sse.h"
#include "test_planes.h"

namespace tessera::filter_test {
namespace {

using plane = std::vector<float>;
using namespace tessera::filter;

class EpsilonFilter : public form_test {
 protected:
  // Outputs start at -1 so that a refused call can be seen to have written nothing. A second call
  // within a test gives a fresh state, and the same seed gives the same input, which tests use to
  // compare two first calls.
  void make(int width, int height, std::uint32_t seed = 11) {
    width_ = width;
    height_ = height;
    context_ = make_context(width, height, GetParam());
    state_.reset(tsfilter_epsilon_create(context_.get()));
    in_ = generate_iq_planes(width, height, seed);
    out_i_ = aligned_plane(in_.i.size(), -1.0f);
    out_q_ = aligned_plane(in_.i.size(), -1.0f);
  }
  tsfilter_status_t filter(const epsilon_settings& s) {
    return run_epsilon(state_.get(), in_.i.data(), in_.q.data(), out_i_.data(), out_q_.data(), s);
  }
  // The stored plane has epsilon_guard floats ahead of pixel 0, so the copy starts after them and
  // covers just the image.
  plane past_i() const {
    const float* p = state_->past_i.data() + epsilon_guard;
    return plane(p, p + in_.i.size());
  }
  plane guide_i() const {
    const float* p = state_->guide_i.data() + epsilon_guard;
    return plane(p, p + in_.i.size());
  }

  int width_ = 0, height_ = 0;
  // Declared before state_: members are destroyed in reverse order, so the state goes before the
  // context it was created from.
  context_ptr context_;
  epsilon_ptr state_;
  iq_planes in_;
  aligned_plane out_i_, out_q_;
};

TEST_P(EpsilonFilter, RefusedCallsChangeNothing) {
  make(16, 8);
  // Returns true when the call is refused and leaves no trace: the tap of 3 set here must not
  // reach the state, which still holds 7, the first-frame flag stays up and the output keeps its
  // fill value.
  const auto refused = [&](auto change) {
    epsilon_settings s;
    s.spatial_tap = 3;
    change(s);
    return filter(s) == TSFILTER_INVALID_PARAMETER && state_->parameters.spatial.tap_size == 7 &&
           state_->first_frame == 1 && out_i_[0] == -1.0f;
  };
  EXPECT_TRUE(refused([](epsilon_settings& s) { s.spatial_low = 54; }));
  EXPECT_TRUE(refused([](epsilon_settings& s) { s.temporal_low = 4; }));  // low above medium
  EXPECT_TRUE(refused([](epsilon_settings& s) { s.spatial_verylow = -1; }));
  EXPECT_TRUE(refused([](epsilon_settings& s) { s.temporal_low = -2; }));
  // Both thresholds move together so that low does not exceed medium, leaving the value -2 itself
  // as the reason for refusal.
  EXPECT_TRUE(refused([](epsilon_settings& s) {
    s.spatial_low = -2;
    s.spatial_med = -2;
  }));
  // One above the highest medium threshold accepted: the noise table test below runs with 53.
  EXPECT_TRUE(refused([](epsilon_settings& s) { s.spatial_med = 54; }));
  EXPECT_TRUE(refused([](epsilon_settings& s) { s.temporal_intercept = -0.5f; }));
  EXPECT_EQ(run_epsilon(state_.get(), in_.i.data(), nullptr, out_i_.data(), out_q_.data(), {}),
            TSFILTER_INVALID_PARAMETER);
  EXPECT_STREQ(last_refused_entry(), "tsfilter_epsilon_filter");
  // The edge of what is accepted. A threshold may be -1, and -0.0f and NAN both compare false
  // against "less than zero", so neither counts as a negative slope.
  epsilon_settings accepted;
  accepted.spatial_low = -1;
  accepted.temporal_med = -1;
  accepted.temporal_low = -1;
  accepted.spatial_slope = -0.0f;
  accepted.temporal_slope = NAN;
  EXPECT_EQ(filter(accepted), TSFILTER_SUCCESS);
}

TEST_P(EpsilonFilter, NoiseTablesAreRebuiltWholeOnEveryCall) {
  make(16, 8);
  ASSERT_EQ(filter({}), TSFILTER_SUCCESS);
  // These point into the state and are read again after later calls, so they show the rebuilt
  // tables without being fetched anew.
  const float* spatial = state_->spatial_noise_table;
  const float* temporal = state_->temporal_noise_table;
  const float expected_spatial[] = {1.8921f, 4.1473f, 7.0866f, 7.8575f};
  for (int j = 0; j < 4; ++j) EXPECT_NEAR(spatial[j], expected_spatial[j], 1e-4) << j;
  EXPECT_NEAR(spatial[52], 25.0244f, 1e-4);
  EXPECT_NEAR(temporal[0], 0.9460f, 1e-4);
  EXPECT_NEAR(temporal[1], 1.0368f, 1e-4);
  EXPECT_NEAR(temporal[52], 4.1707f, 1e-4);
  // With the default thresholds both tables hold zero from index 53 to the end.
  for (int j = 53; j < epsilon_table_size; ++j) ASSERT_EQ(spatial[j] + temporal[j], 0.0f) << j;
  epsilon_settings medium53;
  // Raising medium to 53 fills one more entry. The default call after it must clear that entry
  // again, which shows that no value survives from an earlier call.
  medium53.spatial_med = 53;
  ASSERT_EQ(filter(medium53), TSFILTER_SUCCESS);
  EXPECT_GT(spatial[53], 0.0f);
  ASSERT_EQ(filter({}), TSFILTER_SUCCESS);
  EXPECT_EQ(spatial[53], 0.0f);
}

TEST_P(EpsilonFilter, BothStagesOffCopyTheInputAndKeepThePast) {
  make(16, 8);
  ASSERT_EQ(filter({}), TSFILTER_SUCCESS);
  // Taken after a normal call, so the past holds a filtered frame. With both stages off the call
  // must neither replace it with the copied input nor clear it.
  const plane past = past_i();
  epsilon_settings off;
  off.spatial_process = 0;
  off.temporal_process = 0;
  ASSERT_EQ(filter(off), TSFILTER_SUCCESS);
  EXPECT_EQ(out_i_.values(), in_.i.values());
  EXPECT_EQ(out_q_.values(), in_.q.values());
  EXPECT_EQ(past_i(), past);
}

TEST_P(EpsilonFilter, FirstTemporalTapOneCallGivesTheSpatialResult) {
  // The first temporal call has no earlier frame to blend with, so the return rate must make no
  // difference, enabled or not.
  for (const auto& [enable, rate] : {std::pair{0, 0.5f}, std::pair{1, 0.5f}}) {
    make(16, 8);
    epsilon_settings spatial_only;
    spatial_only.temporal_process = 0;
    ASSERT_EQ(filter(spatial_only), TSFILTER_SUCCESS);
    const plane spatial = out_i_.values();
    // A fresh state makes the second run a first call as well, on the same generated input.
    make(16, 8);
    epsilon_settings s;
    s.return_rate_enable = static_cast<std::uint8_t>(enable);
    s.return_rate = rate;
    ASSERT_EQ(filter(s), TSFILTER_SUCCESS);
    EXPECT_EQ(out_i_.values(), spatial);
    EXPECT_EQ(past_i(), spatial) << "the past keeps the driver's output";
  }
}

TEST_P(EpsilonFilter, SpatialTapOneGivesTheSourcePlane) {
  // A window of one pixel averages only its own centre, so the output shows which plane the stage
  // reads: the guide with gaussian on, the input with it off.
  for (std::uint8_t gaussian : {0, 1}) {
    make(16, 8);
    epsilon_settings s;
    s.temporal_process = 0;
    s.spatial_tap = 1;
    s.gaussian = gaussian;
    ASSERT_EQ(filter(s), TSFILTER_SUCCESS);
    const plane expected = gaussian ? guide_i() : in_.i.values();
    EXPECT_EQ(out_i_.values(), expected);
  }
}

TEST_P(EpsilonFilter, CornerWindowsCoverOnlyTheImage) {
  make(16, 8);
  epsilon_settings s;
  s.temporal_process = 0;
  for (float& k : s.spatial_k) k = 1e4f;  // every window pixel matches
  ASSERT_EQ(filter(s), TSFILTER_SUCCESS);
  // Starting from -0.0f keeps the sign of a sum of negative zeros, which +0.0f would lose. Float
  // addition depends on order, so the window is added row by row for the exact comparison below.
  float sum = -0.0f;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) sum += in_.i[r * 16 + c];
  // The default window reaches 3 pixels each way. At pixel 0 only rows 0 to 3 and columns 0 to 3
  // lie in the image, so the mean is over 16 pixels and not 49.
  EXPECT_EQ(out_i_[0], (1.0f / 16.0f) * sum);
}

TEST_P(EpsilonFilter, ReturnRateBlendsTheMatchedPastMean) {
  make(16, 8);
  epsilon_settings s;
  s.spatial_process = 0;
  // With one past pixel in the window, the matched mean is that pixel itself, so the expected
  // values need no averaging.
  s.temporal_tap = 1;
  ASSERT_EQ(filter(s), TSFILTER_SUCCESS);  // past := input
  const plane input = in_.i.values();
  for (std::size_t k = 0; k < in_.i.size(); ++k) in_.i[k] = input[k] + 1.0f;  // every past pixel matches
  // Marker pixels leave with their input whatever the stage computed.
  const auto expect_valid_pixels = [&](const plane& expected) {
    for (std::size_t k = 0; k < input.size(); ++k) {
      if (input[k] < 32766.0f) {
        ASSERT_EQ(out_i_[k], expected[k]) << k;
      }
    }
  };
  // A rate of 0 gives the current frame and a rate of 1 gives the past mean, so these two calls
  // pin both ends of the blend.
  s.return_rate = 0.0f;
  ASSERT_EQ(filter(s), TSFILTER_SUCCESS);
  expect_valid_pixels(in_.i.values());
  s.return_rate = 1.0f;
  // Copied before the call because filtering replaces the past with its own output.
  const plane past = past_i();
  ASSERT_EQ(filter(s), TSFILTER_SUCCESS);
  expect_valid_pixels(past);
  // With every past pixel too far away there is no mean to blend, so the rate of 0.7 must have no
  // effect and the input comes out.
  for (std::size_t k = 0; k < in_.i.size(); ++k) in_.i[k] = input[k] + 1000.0f;  // nothing matches
  s.return_rate = 0.7f;
  ASSERT_EQ(filter(s), TSFILTER_SUCCESS);
  expect_valid_pixels(in_.i.values());
}

TEST_P(EpsilonFilter, NaNGuidesNeverCountAndRowEndsNeverMatchAcross) {
  make(16, 8);
  for (std::size_t k = 0; k < in_.i.size(); ++k) {
    in_.i[k] = (k % 16 == 15) ? 500.0f : 100.0f;  // the last column differs from the next row's first
    in_.q[k] = 0.0f;
  }
  epsilon_settings s;
  s.temporal_process = 0;
  s.spatial_tap = 3;
  s.gaussian = 0;
  ASSERT_EQ(filter(s), TSFILTER_SUCCESS);
  // In memory the left neighbour of column 0 is column 15 of the row above, which holds 500. Any
  // mean that took it in would be above 100.
  for (int r = 1; r < 7; ++r) EXPECT_EQ(out_i_[r * 16], 100.0f) << "column 0 of row " << r;
  // Only Q is NaN here. A comparison with NaN is false, so pixel (3, 5) cannot match in the window
  // of (3, 6), and the remaining pixels still average to 100.
  in_.q[3 * 16 + 5] = NAN;
  ASSERT_EQ(filter(s), TSFILTER_SUCCESS);
  EXPECT_EQ(out_i_[3 * 16 + 6], 100.0f);  // the NaN neighbour does not count
}

TEST_P(EpsilonFilter, MarkerPixelsLeaveWithTheirInput) {
  make(32, 8);
  in_.i[40] = 32767.0f;
  in_.q[40] = 12.5f;
  ASSERT_EQ(filter({}), TSFILTER_SUCCESS);
  EXPECT_EQ(out_i_[40], 32767.0f);
  EXPECT_EQ(out_q_[40], 12.5f);
}

TEST_P(EpsilonFilter, TwoStatesInterleavedGiveWhatEachGivesAlone) {
  // Runs two states on one context in the given order and returns the last output of each. The Q
  // output is shared since it is not compared.
  const auto run = [&](const std::vector<int>& order) {
    auto context = make_context(32, 8, GetParam());
    epsilon_ptr a(tsfilter_epsilon_create(context.get())), b(tsfilter_epsilon_create(context.get()));
    auto in = generate_iq_planes(32, 8, 3);
    aligned_plane out_a(in.i.size()), out_b(in.i.size()), q(in.i.size());
    epsilon_settings sa, sb;
    // Settings that differ in tap, epsilon and verylow, so that any table or parameter shared
    // between the states would change a result.
    sb.spatial_tap = 3;
    sb.spatial_k[2] = 9.0f;
    sb.temporal_verylow = 40;
    for (int who : order) {
      if (who == 0) run_epsilon(a.get(), in.i.data(), in.q.data(), out_a.data(), q.data(), sa);
      else run_epsilon(b.get(), in.i.data(), in.q.data(), out_b.data(), q.data(), sb);
    }
    return std::pair{out_a.values(), out_b.values()};
  };
  // Each state filters two frames in both orders, so only the interleaving differs.
  const auto interleaved = run({0, 1, 0, 1});
  const auto alone = run({0, 0, 1, 1});
  EXPECT_EQ(interleaved, alone);
}

INSTANTIATE_TEST_SUITE_P(Forms, EpsilonFilter, every_form, form_test_name);

TEST(EpsilonLevel, BoundariesFollowTheVerylowOffset) {
  // With a verylow of 16 the levels match (confidence + 128 - 16) / 128 rounded down: 15 gives 127
  // / 128, level 0, 16 gives 128 / 128, level 1, and 6672 gives 6784 / 128, level 53. The result
  // is capped at 512, where 65663 would reach 513, and NaN and infinity land on the cap too.
  const std::pair<float, int> cases[] = {{0, 0},    {15, 0},      {16, 1},     {143, 1},         {144, 2},
                                         {271, 2},  {6672, 53},   {65663, 512}, {1e9f, 512},     {NAN, 512},
                                         {INFINITY, 512}};
  for (const auto& [confidence, level] : cases) {
    EXPECT_EQ(epsilon_level(confidence, 0.0f, 16), level) << confidence;
    // The SSE form must agree with the scalar one at each edge. All four lanes get the same
    // confidence, so reading lane 0 is enough.
    const __m128i simd = epsilon_simd::level<sse_lanes>(_mm_set1_ps(confidence), _mm_setzero_ps(), 16);
    EXPECT_EQ(_mm_extract_epi32(simd, 0), level) << confidence;
  }
  EXPECT_EQ(epsilon_level(0.0f, 0.0f, 1000), 0);  // a verylow above 128 clamps to level 0
}

TEST(EpsilonPortable, EvenTapUsesTheNextOddWindow) {
  std::vector<plane> results;
  // In integer arithmetic 4 / 2 and 5 / 2 both give a radius of 2, a window of 5 x 5.
  for (int tap : {4, 5}) {
    auto context = make_context(16, 8, path::portable);
    epsilon_ptr state(tsfilter_epsilon_create(context.get()));
    auto in = generate_iq_planes(16, 8, 5);
    aligned_plane out_i(in.i.size()), out_q(in.i.size());
    epsilon_settings s;
    s.temporal_process = 0;
    s.spatial_tap = tap;
    ASSERT_EQ(run_epsilon(state.get(), in.i.data(), in.q.data(), out_i.data(), out_q.data(), s), 0);
    results.push_back(out_i.values());
  }
  EXPECT_EQ(results[0], results[1]);
}

TEST(EpsilonSimd, UnsupportedTapsPrintOncePerStageAndRunThePortableStage) {
  std::vector<plane> outs, pasts;
  std::vector<std::string> printed;
  for (path p : {path::sse, path::portable}) {
    auto context = make_context(16, 8, p);
    epsilon_ptr state(tsfilter_epsilon_create(context.get()));
    auto in = generate_iq_planes(16, 8, 8);
    aligned_plane out_i(in.i.size()), out_q(in.i.size());
    epsilon_settings s;
    // Both taps are even, which the SSE stages do not support, so spatial and temporal each fall
    // back to the portable stage.
    s.spatial_tap = 4;
    s.temporal_tap = 2;
    testing::internal::CaptureStdout();
    ASSERT_EQ(run_epsilon(state.get(), in.i.data(), in.q.data(), out_i.data(), out_q.data(), s), 0);
    ASSERT_EQ(run_epsilon(state.get(), in.i.data(), in.q.data(), out_i.data(), out_q.data(), s), 0);
    printed.push_back(testing::internal::GetCapturedStdout());
    outs.push_back(out_i.values());
    const float* past = state->past_i.data() + epsilon_guard;
    pasts.emplace_back(past, past + in.i.size());
  }
  // Compared character by character, so the spelling has to follow what the library prints. Two
  // calls with two unsupported stages each give four lines.
  const std::string line = "this filter size is not surpported\n";
  EXPECT_EQ(printed[0], line + line + line + line);
  EXPECT_EQ(printed[1], "");
  EXPECT_EQ(outs[0], outs[1]);
  EXPECT_EQ(pasts[0], pasts[1]);
}

TEST(EpsilonSimd, PenaltiesExcludeColumnsOutsideTheRow) {
  using epsilon_simd::penalties_at;
  using epsilon_simd::side;
  // Checks one vector of penalties: 65536 in each lane whose neighbour column falls outside the
  // row, 0 in the others.
  const auto expect_lanes = [](const float* vector, std::initializer_list<int> penalised, int lanes) {
    for (int lane = 0; lane < lanes; ++lane) {
      const bool outside = std::find(penalised.begin(), penalised.end(), lane) != penalised.end();
      EXPECT_EQ(vector[lane], outside ? 65536.0f : 0.0f) << lane;
    }
  };
  // Four lanes, tap 9: offsets -4 .. -1 in slots 0 .. 3, +1 .. +4 in 4 .. 7.
  expect_lanes(penalties_at<4, 9>(side::first).vectors[0], {0, 1, 2, 3}, 4);
  expect_lanes(penalties_at<4, 9>(side::first).vectors[3], {0}, 4);
  expect_lanes(penalties_at<4, 9>(side::first).vectors[6], {}, 4);
  // Slot 6 is offset +3 and the last block covers columns w-4 to w-1, so lanes 1 to 3 land on w to
  // w+2.
  expect_lanes(penalties_at<4, 9>(side::last).vectors[6], {1, 2, 3}, 4);
  expect_lanes(penalties_at<4, 3>(side::last).vectors[1], {3}, 4);
  // Eight lanes: a block at a row end reaches only h columns beyond it.
  expect_lanes(penalties_at<8, 9>(side::first).vectors[0], {0, 1, 2, 3}, 8);
  expect_lanes(penalties_at<8, 9>(side::last).vectors[7], {4, 5, 6, 7}, 8);
  // Tap 5 has offsets -2, -1, +1, +2 in slots 0 to 3. Slot 2 is +1, which takes only lane 7 out of
  // the row.
  expect_lanes(penalties_at<8, 5>(side::last).vectors[2], {7}, 8);
  // A row of one block: both ends.
  expect_lanes(penalties_at<8, 9>(side::only).vectors[1], {0, 1, 2}, 8);
  expect_lanes(penalties_at<8, 9>(side::only).vectors[5], {6, 7}, 8);
}

}  // namespace
}  // namespace tessera::filter_test
