// The forms against each other on the same generated planes: the SSE form
// within the landed tolerances of the portable one, the AVX2 form
// bit-identical to the SSE one, on finite planes and on planes with NaN and
// infinities. Every run asserts that the
// context chose its form and that the filter call ran it, so a machine or a
// build that falls back to a narrower form cannot pass.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "filter_test_helpers.h"
#include "test_planes.h"

namespace tessera::filter_test {
namespace {

using plane = std::vector<float>;
using namespace tessera::filter;

struct size_case {
  int width, height;
};

std::string size_name(const testing::TestParamInfo<size_case>& info) {
  // The result becomes part of a test name, where googletest takes only letters, digits and
  // underscores, hence the "x" between the numbers.
  return std::to_string(info.param.width) + "x" + std::to_string(info.param.height);
}

// Shared by the body, diffusion and median suites, each of which puts a small size of its own in
// front. The epsilon cases list their sizes themselves.
const size_case large_sizes[] = {{48, 8}, {320, 240}, {640, 480}};

// The generated planes, with NaN and infinities as well when asked.
constexpr plane_options finite{};
constexpr plane_options non_finite{true, true};

// Call it after a filter call, since the second check reads what that call recorded. It does not
// suit the median, where an AVX2 context records the SSE form.
void expect_ran(tsfilter_context_t context, path p) {
  EXPECT_EQ(tsfilter_context_get_simd_form(context), form_of(p)) << path_name(p);
  EXPECT_EQ(last_form(context), form_of(p)) << path_name(p) << " did not run";
}

// Bit for bit, but for the sign and payload of a NaN: which NaN an
// operation on two NaN operands returns depends on the operand order the
// compiler chose for a commutative instruction, not on the form.
bool bit_identical(const plane& a, const plane& b) {
  // A size mismatch adds no message of its own; the caller's EXPECT_TRUE is what reports it.
  if (a.size() != b.size()) return false;
  for (std::size_t k = 0; k < a.size(); ++k)
    if (!same_bits(a[k], b[k]) && !(std::isnan(a[k]) && std::isnan(b[k]))) {
      // Only the first difference is printed, so a plane that is wrong throughout gives one
      // message instead of one per pixel.
      ADD_FAILURE() << "first difference at " << k << ": " << a[k] << " vs " << b[k];
      return false;
    }
  return true;
}

// The largest |I| or |Q| in the 3x3 window of (r, c).
float window_magnitude(const iq_planes& in, int w, int h, int r, int c) {
  float largest = 0.0f;
  for (int rr = std::max(r - 1, 0); rr <= std::min(r + 1, h - 1); ++rr)
    for (int cc = std::max(c - 1, 0); cc <= std::min(c + 1, w - 1); ++cc) {
      const std::size_t k = static_cast<std::size_t>(rr) * w + cc;
      if (in.i[k] >= 32766.0f) continue;
      largest = std::max({largest, std::fabs(in.i[k]), std::fabs(in.q[k])});
    }
  return largest;
}

// Bounds each pixel's difference by the size of its neighbourhood, not of its result: a small
// result can come from large terms that cancel, and it keeps their rounding error. With a
// magnitude of 100 and 4 ulps the limit is about 0.00003.
void expect_within_window_ulps(const iq_planes& in, const plane& a, const plane& b, int w, int h, int ulps) {
  int reported = 0;
  for (int r = 0; r < h; ++r)
    for (int c = 0; c < w; ++c) {
      const std::size_t k = static_cast<std::size_t>(r) * w + c;
      if (in.i[k] >= 32766.0f) {
        // Markers get no tolerance, in the Q plane as well as in I. A failed ASSERT leaves this
        // helper only; the calling test goes on to its next check.
        ASSERT_TRUE(same_bits(a[k], b[k])) << "marker pixel " << k;
        continue;
      }
      const float limit = ulps * ulp_of(window_magnitude(in, w, h, r, c));
      // The counter moves only when a pixel is over the limit, so the first five are printed and
      // later ones stay silent. The test has failed by then in any case.
      if (std::fabs(a[k] - b[k]) > limit && reported++ < 5)
        ADD_FAILURE() << "pixel " << k << ": " << a[k] << " vs " << b[k] << " (limit " << limit << ")";
    }
}

// For runs over several frames, where rounding differences build up and no longer follow one
// window. The input must be that of the last frame, because its markers decide which pixels have
// to match exactly.
void expect_relative_agreement(const iq_planes& in, const plane& a, const plane& b) {
  // Starting from the infinities keeps a plane of nothing but markers in order: high - low is then
  // minus infinity, and the floor of 1 below takes over.
  float low = INFINITY, high = -INFINITY;
  for (std::size_t k = 0; k < a.size(); ++k)
    if (in.i[k] < 32766.0f) {
      low = std::min(low, a[k]);
      high = std::max(high, a[k]);
    }
  // The tolerance follows the spread of the first plane: outputs from -200 to 300 allow 0.005. The
  // floor keeps a nearly constant plane from demanding a limit close to zero.
  const float limit = 1e-5f * std::max(high - low, 1.0f);
  for (std::size_t k = 0; k < a.size(); ++k) {
    if (in.i[k] >= 32766.0f) {
      ASSERT_TRUE(same_bits(a[k], b[k])) << "marker pixel " << k;
    } else {
      ASSERT_NEAR(a[k], b[k], limit) << k;
    }
  }
}

// The I and Q outputs of the last frame of a run.
struct outputs {
  plane i, q;
};

// ---- Body ------------------------------------------------------------------

outputs run_body(size_case size, path p, int frames, int count, std::uint32_t seed, plane_options options = finite) {
  // Declared before the state, so it is destroyed after the state that was created from it.
  auto context = make_context(size.width, size.height, p);
  body_ptr state(tsfilter_body_create(context.get()));
  // These buffers are reused for every frame, so what is returned is the last frame's output.
  aligned_plane out_i(static_cast<std::size_t>(size.width) * size.height), out_q(out_i.size());
  for (int frame = 0; frame < frames; ++frame) {
    // Each frame has its own seed, which makes the input change over time yet repeat exactly for
    // another form. The last frame uses seed + frames - 1.
    auto in = generate_iq_planes(size.width, size.height, seed + frame, options);
    EXPECT_EQ(tsfilter_body_filter(state.get(), in.i.data(), in.q.data(), out_i.data(), out_q.data(), count, 1.0f, 2,
                                   10.0f, 2.0f, 0.5f, 2, 0.5f),
              TSFILTER_SUCCESS);
    expect_ran(context.get(), p);
    // With NaN and infinities in the input, the outputs may hold them too, so the check below
    // applies to finite planes only.
    if (options.non_finite) continue;
    // Finite inputs and parameters never give NaN.
    for (std::size_t k = 0; k < out_i.size(); ++k) EXPECT_TRUE(std::isfinite(out_i[k]) && std::isfinite(out_q[k])) << k;
  }
  return {out_i.values(), out_q.values()};
}

class BodyAgreement : public testing::TestWithParam<size_case> {};

// A single frame on a new state leaves little room for rounding to build up, so the strict limit
// per window can be used here, with 4 ulps.
TEST_P(BodyAgreement, TwoPassesAgreeWithinTheWindowsRounding) {
  const auto [w, h] = GetParam();
  for (std::uint32_t seed : {1u, 2u}) {
    const auto in = generate_iq_planes(w, h, seed);
    const auto a = run_body(GetParam(), path::portable, 1, 2, seed);
    const auto b = run_body(GetParam(), path::sse, 1, 2, seed);
    expect_within_window_ulps(in, a.i, b.i, w, h, 4);
    expect_within_window_ulps(in, a.q, b.q, w, h, 4);
  }
}

TEST_P(BodyAgreement, CreationParametersOverFourFramesAgree) {
  const auto [w, h] = GetParam();
  // The run uses seeds 30 to 33, so this is the input of its fourth frame, whose markers the
  // comparison needs.
  const auto last = generate_iq_planes(w, h, 30 + 3);
  const auto a = run_body(GetParam(), path::portable, 4, 10, 30);
  const auto b = run_body(GetParam(), path::sse, 4, 10, 30);
  expect_relative_agreement(last, a.i, b.i);
  expect_relative_agreement(last, a.q, b.q);
}

// The SSE run is the reference, because both vector forms do the same operations in each lane.
// That is why no tolerance is given, even after three frames.
TEST_P(BodyAgreement, Avx2IsBitIdenticalToSse) {
  if (!path_available(path::avx2)) GTEST_SKIP() << "no AVX2 on this machine";
  for (const plane_options& options : {finite, non_finite}) {
    const auto sse = run_body(GetParam(), path::sse, 3, 5, 60, options);
    const auto avx2 = run_body(GetParam(), path::avx2, 3, 5, 60, options);
    EXPECT_TRUE(bit_identical(sse.i, avx2.i)) << "non-finite: " << options.non_finite;
    EXPECT_TRUE(bit_identical(sse.q, avx2.q)) << "non-finite: " << options.non_finite;
  }
}

// At 16x2 each row is the first or the last of the plane, so every pixel lies on a border.
INSTANTIATE_TEST_SUITE_P(Sizes, BodyAgreement,
                         testing::Values(size_case{16, 2}, large_sizes[0], large_sizes[1], large_sizes[2]), size_name);

// ---- Anisotropic diffusion -------------------------------------------------

// Four frames of 7 spatial and 1 temporal passes; a negative slope takes
// the general kernels.
outputs run_anisotropic(size_case size, path p, std::uint32_t seed, float spatial_slope,
                        plane_options options = finite) {
  auto context = make_context(size.width, size.height, p);
  anisotropic_ptr state(tsfilter_anisotropic_diffusion_create(context.get()));
  aligned_plane out_i(static_cast<std::size_t>(size.width) * size.height), out_q(out_i.size());
  // One state serves all four frames, so whatever it carries from one frame to the next is part of
  // the comparison.
  for (int frame = 0; frame < 4; ++frame) {
    auto in = generate_iq_planes(size.width, size.height, seed + frame, options);
    EXPECT_EQ(tsfilter_anisotropic_diffusion_filter(state.get(), in.i.data(), in.q.data(), out_i.data(),
                                                    out_q.data(), 7, 1, spatial_slope, 5.0f, 0.01f, 1.0f),
              TSFILTER_SUCCESS);
    expect_ran(context.get(), p);
  }
  return {out_i.values(), out_q.values()};
}

class AnisotropicAgreement : public testing::TestWithParam<size_case> {};

// Calls the kernels directly instead of through a context, so a disagreement can be pinned on one
// pass. There is no form to check with expect_ran here.
TEST_P(AnisotropicAgreement, SinglePassesAgree) {
  const auto [w, h] = GetParam();
  const auto in = generate_iq_planes(w, h, 4);
  const auto past = generate_iq_planes(w, h, 5);
  const std::size_t n = in.i.size();
  const anisotropic_diffusion_kernels& sse = anisotropic_diffusion_sse_kernels();
  aligned_plane a_i(n), a_q(n), b_i(n), b_q(n), scratch(anisotropic_diffusion_scratch_size(w));
  anisotropic_diffusion_spatial_scalar(in.i.data(), in.q.data(), w, h, 3, 0.05f, 5.0f, a_i.data(), a_q.data());
  sse.spatial_nonnegative({in.i.data(), in.q.data(), past.i.data(), past.q.data(), b_i.data(), b_q.data(), nullptr,
                           nullptr, w, h, 0.05f, 5.0f, scratch.data(), 0, h});
  // Nine terms of up to the window's magnitude are summed in different
  // orders from different starts, and one path multiplies by a reciprocal:
  // the bound on the difference is about 8 units of that magnitude.
  expect_within_window_ulps(in, a_i.values(), b_i.values(), w, h, 8);
  expect_within_window_ulps(in, a_q.values(), b_q.values(), w, h, 8);
  // The temporal results overwrite the same four output planes, so the spatial comparison has to
  // be finished before this point.
  anisotropic_diffusion_temporal_scalar(in.i.data(), in.q.data(), past.i.data(), past.q.data(), w, h, 3, 0.01f, 1.0f,
                                        a_i.data(), a_q.data());
  sse.temporal_general({in.i.data(), in.q.data(), past.i.data(), past.q.data(), b_i.data(), b_q.data(), nullptr,
                        nullptr, w, h, 0.01f, 1.0f, scratch.data(), 0, h});
  for (std::size_t k = 0; k < n; ++k) {
    // Here the limit is 2 ulps of distance between the two results themselves, not of the window's
    // magnitude, and marker pixels are held to it like the others.
    ASSERT_LE(ulp_distance(a_i[k], b_i[k]), 2) << k;
    ASSERT_LE(ulp_distance(a_q[k], b_q[k]), 2) << k;
  }
}

TEST_P(AnisotropicAgreement, CreationParametersOverFourFramesAgree) {
  const auto [w, h] = GetParam();
  const auto a = run_anisotropic(GetParam(), path::portable, 40, 0.05f);
  const auto b = run_anisotropic(GetParam(), path::sse, 40, 0.05f);
  // The frames use seeds 40 to 43; seed 43 regenerates the input of the last one for its markers.
  expect_relative_agreement(generate_iq_planes(w, h, 43), a.i, b.i);
}

TEST_P(AnisotropicAgreement, Avx2IsBitIdenticalToSse) {
  if (!path_available(path::avx2)) GTEST_SKIP() << "no AVX2 on this machine";
  for (const plane_options& options : {finite, non_finite}) {
    // One slope of each sign, so that both the kernels for nonnegative slopes and the general ones
    // are compared.
    for (float slope : {0.05f, -0.002f}) {
      // The size is in the test's name but the slope and the kind of plane are not, so the trace
      // adds them to every failure in this scope.
      SCOPED_TRACE(testing::Message() << "non-finite: " << options.non_finite << ", slope " << slope);
      const auto sse = run_anisotropic(GetParam(), path::sse, 70, slope, options);
      const auto avx2 = run_anisotropic(GetParam(), path::avx2, 70, slope, options);
      EXPECT_TRUE(bit_identical(sse.i, avx2.i));
      EXPECT_TRUE(bit_identical(sse.q, avx2.q));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, AnisotropicAgreement,
                         testing::Values(size_case{16, 4}, large_sizes[0], large_sizes[1], large_sizes[2]), size_name);

// ---- Median ----------------------------------------------------------------

class MedianAgreement : public testing::TestWithParam<size_case> {};

// Runs the same input through each available path and compares the outputs without tolerance.
// Portable and SSE can match exactly because both take their medians from the same templates, with
// the same operand order.
TEST_P(MedianAgreement, BitIdentical) {
  const auto [w, h] = GetParam();
  const auto in = generate_iq_planes(w, h, 6);
  std::vector<plane> results;
  for (path p : available_paths()) {
    auto context = make_context(w, h, p);
    aligned_plane out(in.i.size());
    // An ASSERT, because after a failed call the output plane would hold nothing worth comparing.
    ASSERT_EQ(tsfilter_median_filter(context.get(), in.i.data(), out.data()), TSFILTER_SUCCESS);
    // The median has no AVX2 form: an AVX2 context runs it in SSE.
    EXPECT_EQ(last_form(context.get()), p == path::portable ? TSFILTER_FORM_PORTABLE : TSFILTER_FORM_SSE);
    results.push_back(out.values());
  }
  // One reference is enough: planes that each match the first also match one another. The first is
  // compared with itself as well, which does no harm.
  for (const plane& result : results) EXPECT_TRUE(bit_identical(result, results[0]));
}

// At 4x4 the SSE form's vector loop never runs and the portable rule fills all four columns. At
// width 48 the loop takes 11 steps, for columns 2 to 45.
INSTANTIATE_TEST_SUITE_P(Sizes, MedianAgreement,
                         testing::Values(size_case{4, 4}, large_sizes[0], large_sizes[1], large_sizes[2]), size_name);

// ---- Epsilon ---------------------------------------------------------------

struct epsilon_case {
  size_case size;
  int tap;
  int stages;  // 1 spatial, 2 temporal, 3 both
  int rate;    // -1 off, else percent
  bool gaussian;
};

// Every tap on its smallest image, on a width of whole AVX2 blocks and on
// one that ends in half a block, with every stage and return-rate setting;
// then the camera's sizes.
std::vector<epsilon_case> epsilon_cases() {
  // Each tap gets 3 sizes x 3 stages x 4 rates x 2 weightings = 72 small cases and 2 large ones,
  // 370 in all over the five taps.
  std::vector<epsilon_case> cases;
  for (int tap : {1, 3, 5, 7, 9}) {
    // The smallest height grows with the tap but stays at 2 or more: taps 1, 3, 5, 7 and 9 give
    // heights 2, 2, 4, 6 and 8.
    const size_case smallest{8, std::max(2, tap - 1)};
    // Width 48 is six blocks of eight lanes; width 20 is two blocks and four pixels left over,
    // which takes the half-block ending.
    for (const size_case size : {smallest, size_case{48, 8}, size_case{20, 10}})
      for (int stages : {1, 2, 3})
        for (int rate : {-1, 0, 50, 100})
          for (bool gaussian : {false, true}) cases.push_back({size, tap, stages, rate, gaussian});
    // The large planes run with one setting per tap instead of 24: both stages, a rate of 50
    // percent, and the gaussian switch on for tap 7 only.
    for (const size_case size : {size_case{320, 240}, size_case{640, 480}})
      cases.push_back({size, tap, 3, 50, tap == 7});
  }
  return cases;
}

// Holds the stored past planes next to the outputs, so that a wrong history shows up even when the
// frames filtered so far agree.
struct epsilon_run {
  std::vector<plane> outputs;  // per frame: I then Q
  plane past_i, past_q;
};

epsilon_run run_epsilon_frames(const epsilon_case& c, path p, plane_options options = finite) {
  const auto [w, h] = c.size;
  auto context = make_context(w, h, p);
  epsilon_ptr state(tsfilter_epsilon_create(context.get()));
  aligned_plane out_i(static_cast<std::size_t>(w) * h), out_q(out_i.size());
  epsilon_settings s;
  // The stages number is a pair of bits: 1 sets the spatial flag, 2 the temporal one and 3 both.
  s.spatial_process = (c.stages & 1) != 0;
  s.temporal_process = (c.stages & 2) != 0;
  s.spatial_tap = c.tap;
  s.temporal_tap = c.tap;
  // A rate of 0 still counts as enabled; only -1 turns the feature off. Percent becomes a fraction
  // below, so 50 gives 0.5.
  s.return_rate_enable = c.rate >= 0;
  s.return_rate = c.rate / 100.0f;
  s.gaussian = c.gaussian;
  epsilon_run run;
  for (int frame = 0; frame < 3; ++frame) {
    const auto in = generate_iq_planes(w, h, 50 + frame, options);
    EXPECT_EQ(run_epsilon(state.get(), in.i.data(), in.q.data(), out_i.data(), out_q.data(), s), TSFILTER_SUCCESS);
    expect_ran(context.get(), p);
    // Outputs are copied after every frame, before the next one overwrites the buffers, so a
    // difference can be traced to the frame where it began.
    run.outputs.push_back(out_i.values());
    run.outputs.push_back(out_q.values());
  }
  // The past planes start with guard elements, so the first pixel lies epsilon_guard further on.
  // Only as many values as the image has pixels are copied, while the state that owns them is
  // still alive.
  const float* past_i = state->past_i.data() + epsilon_guard;
  const float* past_q = state->past_q.data() + epsilon_guard;
  run.past_i.assign(past_i, past_i + out_i.size());
  run.past_q.assign(past_q, past_q + out_i.size());
  return run;
}

void expect_bit_identical(const epsilon_run& a, const epsilon_run& b) {
  // The number printed on failure tells frame and plane: k / 2 is the frame and an odd k means Q,
  // so 3 is the Q plane of the second frame.
  for (std::size_t k = 0; k < a.outputs.size(); ++k) EXPECT_TRUE(bit_identical(a.outputs[k], b.outputs[k])) << k;
  EXPECT_TRUE(bit_identical(a.past_i, b.past_i));
  EXPECT_TRUE(bit_identical(a.past_q, b.past_q));
}

class EpsilonAgreement : public testing::TestWithParam<epsilon_case> {};

// Stricter than the body and diffusion suites, which allow the SSE form a tolerance against the
// portable one. This comparison uses finite planes only.
TEST_P(EpsilonAgreement, SseIsBitIdenticalToPortable) {
  expect_bit_identical(run_epsilon_frames(GetParam(), path::portable), run_epsilon_frames(GetParam(), path::sse));
}

TEST_P(EpsilonAgreement, Avx2IsBitIdenticalToSse) {
  if (!path_available(path::avx2)) GTEST_SKIP() << "no AVX2 on this machine";
  for (const plane_options& options : {finite, non_finite}) {
    SCOPED_TRACE(testing::Message() << "non-finite: " << options.non_finite);
    // Both runs start from a new state and the same seeds, so the form is the only thing that
    // differs between them.
    expect_bit_identical(run_epsilon_frames(GetParam(), path::sse, options),
                         run_epsilon_frames(GetParam(), path::avx2, options));
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, EpsilonAgreement, testing::ValuesIn(epsilon_cases()),
                         [](const testing::TestParamInfo<epsilon_case>& info) {
                           const auto& c = info.param;
                           // Every field goes into the name, because googletest needs names to be
                           // unique. A rate of -1 is written as "off", since a minus sign is not
                           // allowed; the first case is 8x2_tap1_stages1_rateoff.
                           return std::to_string(c.size.width) + "x" + std::to_string(c.size.height) + "_tap" +
                                  std::to_string(c.tap) + "_stages" + std::to_string(c.stages) + "_rate" +
                                  (c.rate < 0 ? std::string("off") : std::to_string(c.rate)) +
                                  (c.gaussian ? "_gaussian" : "");
                         });

}  // namespace
}  // namespace tessera::filter_test
