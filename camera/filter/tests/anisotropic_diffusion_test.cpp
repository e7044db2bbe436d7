/*
 * Checks the anisotropic diffusion filter at three levels: the filter call on a state built from a
 * context, the SSE drivers that work from that state, and single kernels run on raw planes. The
 * fixture's make() has to come before filter(), because it builds the context, the state, the
 * input and the outputs together. Within one test the state carries a past frame and a first-frame
 * flag from call to call, so the order of calls is part of what is checked.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "filter_test_helpers.h"
#include "form_test.h"
#include "test_planes.h"

namespace tessera::filter_test {
namespace {

using plane = std::vector<float>;
using namespace tessera::filter;

class AnisotropicDiffusion : public form_test {
 protected:
  // A second call starts over with a fresh state but the same input, since the seed defaults to 5.
  // The outputs start at -1, so a refused call that still wrote something would show.
  void make(int width, int height, std::uint32_t seed = 5) {
    width_ = width;
    height_ = height;
    context_ = make_context(width, height, GetParam());
    state_.reset(tsfilter_anisotropic_diffusion_create(context_.get()));
    in_ = generate_iq_planes(width, height, seed);
    const std::size_t n = static_cast<std::size_t>(width) * height;
    out_i_ = aligned_plane(n, -1.0f);
    out_q_ = aligned_plane(n, -1.0f);
  }

  tsfilter_status_t filter(int spatial, int temporal, float spatial_slope = 0.05f, float spatial_intercept = 5.0f,
                           float temporal_slope = 0.01f, float temporal_intercept = 1.0f) {
    return tsfilter_anisotropic_diffusion_filter(state_.get(), in_.i.data(), in_.q.data(), out_i_.data(),
                                                 out_q_.data(), spatial, temporal, spatial_slope, spatial_intercept,
                                                 temporal_slope, temporal_intercept);
  }

  int width_ = 0, height_ = 0;
  context_ptr context_;
  anisotropic_ptr state_;
  iq_planes in_;
  aligned_plane out_i_, out_q_;
};

TEST_P(AnisotropicDiffusion, NoIterationsCopiesTheInputAndKeepsTheFirstFrameFlag) {
  make(16, 4);
  ASSERT_EQ(filter(0, 0), TSFILTER_SUCCESS);
  EXPECT_EQ(out_i_.values(), in_.i.values());
  EXPECT_EQ(out_q_.values(), in_.q.values());
  EXPECT_EQ(plane(state_->past_i.begin(), state_->past_i.end()), in_.i.values());
  EXPECT_EQ(state_->first_frame, 1);
}

// A spatial-only call beforehand must not change what the first temporal call gives: that call
// takes its own spatially filtered frame as the past. The flag drops to 0 afterwards, so later
// calls compare with the stored frame.
TEST_P(AnisotropicDiffusion, FirstTemporalCallComparesWithItsOwnSpatialResult) {
  make(32, 6);
  ASSERT_EQ(filter(1, 0), TSFILTER_SUCCESS);
  ASSERT_EQ(filter(1, 1), TSFILTER_SUCCESS);
  const plane delayed = out_i_.values();
  make(32, 6);
  ASSERT_EQ(filter(1, 1), TSFILTER_SUCCESS);
  EXPECT_EQ(out_i_.values(), delayed);
  EXPECT_EQ(state_->first_frame, 0);
  // With no spatial pass the input itself becomes the past frame.
  make(32, 6);
  ASSERT_EQ(filter(0, 1), TSFILTER_SUCCESS);
  const std::size_t n = out_i_.size();
  aligned_plane expected_i(n), expected_q(n);
  anisotropic_diffusion_temporal_scalar(in_.i.data(), in_.q.data(), in_.i.data(), in_.q.data(), 32, 6, 3, 0.01f, 1.0f,
                                        expected_i.data(), expected_q.data());
  for (std::size_t k = 0; k < n; ++k) ASSERT_NEAR(out_i_[k], expected_i[k], 4 * ulp_of(expected_i[k])) << k;
}

TEST_P(AnisotropicDiffusion, InvalidCentresPassAndInvalidPastPixelsNeverContribute) {
  make(16, 4);
  std::fill(in_.i.data(), in_.i.data() + 64, 100.0f);
  std::fill(in_.q.data(), in_.q.data() + 64, 50.0f);
  in_.i[20] = 32766.0f;
  in_.q[20] = -7.0f;
  // This is the float just below 32766 (the spacing there is 2^-9, about 0.00195). The pixel still
  // counts as valid and is smoothed, which pins the threshold for invalid pixels.
  in_.i[40] = 32765.998046875f;
  ASSERT_EQ(filter(1, 1), TSFILTER_SUCCESS);
  EXPECT_EQ(out_i_[20], 32766.0f);
  EXPECT_EQ(out_q_[20], -7.0f);
  EXPECT_NE(out_i_[40], 32765.998046875f);
  // Next frame: uniform input, the marker sits in the past frame only.
  in_.i[20] = 100.0f;
  in_.q[20] = 50.0f;
  in_.i[40] = 100.0f;
  ASSERT_EQ(filter(0, 1), TSFILTER_SUCCESS);
  // These are the left, right, upper and lower neighbours of pixel 20, so their 3 x 3 windows in
  // the past frame include it. A marker with real weight there would pull the results from 100
  // toward 32766.
  for (int k : {19, 21, 4, 36}) EXPECT_NEAR(out_i_[k], 100.0f, 1e-3f) << k;
}

TEST_P(AnisotropicDiffusion, NonPositiveSigmaKeepsThePixelOnBothVariants) {
  make(16, 4);
  for (int k = 0; k < 64; ++k) {
    in_.i[k] = (k % 2) ? 300.0f : 10.0f;
    in_.q[k] = 0.0f;
  }
  // sigma = A * -1 + 100: negative at 300, positive at 10.
  ASSERT_EQ(filter(1, 0, -1.0f, 100.0f), TSFILTER_SUCCESS);
  EXPECT_EQ(out_i_[21], 300.0f);
  EXPECT_NE(out_i_[22], 10.0f);
  ASSERT_EQ(filter(0, 1, 0.0f, 5.0f, -1.0f, 100.0f), TSFILTER_SUCCESS);
  EXPECT_EQ(out_i_[21], 300.0f);
}

TEST_P(AnisotropicDiffusion, ZeroInterceptIsRefusedAndLeavesTheStateAlone) {
  make(16, 4);
  EXPECT_EQ(filter(3, 1, 0.05f, 0.0f), TSFILTER_INVALID_PARAMETER);
  EXPECT_EQ(filter(3, 1, 0.05f, 5.0f, 0.01f, -1.0f), TSFILTER_INVALID_PARAMETER);
  // A refused call leaves no trace: the iteration count is still 7 from creation, not the 3 passed
  // above, the flag is still up and the outputs keep their -1.
  EXPECT_EQ(state_->spatial_iteration_count, 7);
  EXPECT_EQ(state_->first_frame, 1);
  EXPECT_EQ(out_i_[0], -1.0f);
  // NaN is neither zero nor negative, as comparisons with it are false, so this call is accepted.
  EXPECT_EQ(filter(1, 1, 0.05f, NAN), TSFILTER_SUCCESS);
}

TEST_P(AnisotropicDiffusion, BorderWindowsAverageThePartInsideTheImage) {
  make(16, 4);
  for (int k = 0; k < 64; ++k) {
    in_.i[k] = static_cast<float>(12 * ((k * 7) % 13));
    in_.q[k] = 0.0f;
  }
  // A huge sigma makes every weight exactly 1: plain window means.
  ASSERT_EQ(filter(1, 0, 0.0f, 1e30f), TSFILTER_SUCCESS);
  // The window is clipped to the image and divided by the pixels left: 4 in a corner, 6 along an
  // edge, 9 inside. For (0, 0) the pixels 0, 1, 16 and 17 hold 0, 84, 96 and 24, so the mean is
  // 204 / 4 = 51.
  const auto mean = [&](int r, int c) {
    double sum = 0.0;
    int n = 0;
    for (int rr = std::max(r - 1, 0); rr <= std::min(r + 1, 3); ++rr)
      for (int cc = std::max(c - 1, 0); cc <= std::min(c + 1, 15); ++cc, ++n) sum += in_.i[rr * 16 + cc];
    return static_cast<float>(sum / n);
  };
  for (const auto& [r, c] : {std::pair{0, 0}, std::pair{3, 15}, std::pair{0, 7}, std::pair{2, 0}, std::pair{2, 15},
                             std::pair{1, 5}})
    EXPECT_NEAR(out_i_[r * 16 + c], mean(r, c), 2 * ulp_of(mean(r, c))) << r << "," << c;
}

TEST_P(AnisotropicDiffusion, IterationParityEndsInTheOutput) {
  make(16, 4);
  const std::size_t n = 64;
  aligned_plane a_i(n), a_q(n), b_i(n), b_q(n);
  // Plane a is the result of one pass and b that of two. Both an odd and an even count matter,
  // because passes feed each other and the last result has to end up in the caller's planes either
  // way.
  anisotropic_diffusion_spatial_scalar(in_.i.data(), in_.q.data(), 16, 4, 3, 0.05f, 5.0f, a_i.data(), a_q.data());
  anisotropic_diffusion_spatial_scalar(a_i.data(), a_q.data(), 16, 4, 3, 0.05f, 5.0f, b_i.data(), b_q.data());
  if (GetParam() == path::portable) {
    ASSERT_EQ(filter(1, 0), TSFILTER_SUCCESS);
    EXPECT_EQ(out_i_.values(), a_i.values());
    ASSERT_EQ(filter(2, 0), TSFILTER_SUCCESS);
    EXPECT_EQ(out_i_.values(), b_i.values());
  } else {
    ASSERT_EQ(filter(2, 0), TSFILTER_SUCCESS);
    for (std::size_t k = 0; k < n; ++k) EXPECT_NEAR(out_i_[k], b_i[k], 1e-2f) << k;
  }
}

INSTANTIATE_TEST_SUITE_P(Forms, AnisotropicDiffusion, every_form, form_test_name);

// Without differences the weights in a window are equal, and small whole numbers average back
// exactly: 9 * 3 / 9 is 3. The second frame repeats the check with a stored past frame.
TEST(AnisotropicDiffusionPortable, UniformPlaneIsAFixedPointOfEveryPass) {
  auto context = make_context(16, 5, path::portable);
  anisotropic_ptr state(tsfilter_anisotropic_diffusion_create(context.get()));
  aligned_plane in_i(80, 3.0f), in_q(80, -6.0f), out_i(80), out_q(80);
  for (int frame = 0; frame < 2; ++frame) {
    ASSERT_EQ(tsfilter_anisotropic_diffusion_filter(state.get(), in_i.data(), in_q.data(), out_i.data(), out_q.data(),
                                                    3, 2, 0.05f, 5.0f, 0.01f, 1.0f),
              TSFILTER_SUCCESS);
    EXPECT_EQ(out_i.values(), in_i.values());
    EXPECT_EQ(out_q.values(), in_q.values());
  }
}

TEST(AnisotropicDiffusionPaths, SizesTheSseKernelsCannotTakeRunThePortablePath) {
  // 120 is 7 * 16 + 8, so that width is not a multiple of 16; the other two sizes have fewer than
  // 4 rows. Exact equality is asked for because the SSE kernels round differently, as the pinned
  // values further down show.
  for (const auto& [w, h] : {std::pair{120, 4}, std::pair{16, 2}, std::pair{16, 3}}) {
    SCOPED_TRACE(testing::Message() << w << "x" << h);
    std::vector<plane> results;
    for (path p : {path::sse, path::portable}) {
      auto context = make_context(w, h, p);
      anisotropic_ptr state(tsfilter_anisotropic_diffusion_create(context.get()));
      auto in = generate_iq_planes(w, h, 9);
      aligned_plane out_i(in.i.size()), out_q(in.i.size());
      ASSERT_EQ(tsfilter_anisotropic_diffusion_filter(state.get(), in.i.data(), in.q.data(), out_i.data(),
                                                      out_q.data(), 2, 1, 0.05f, 5.0f, 0.01f, 1.0f),
                TSFILTER_SUCCESS);
      results.push_back(out_i.values());
    }
    EXPECT_EQ(results[0], results[1]);
  }
}

TEST(AnisotropicDiffusionSseDrivers, CheckSwitchAlignmentAndSizeInThatOrder) {
  // A call can break several rules at once, and the status tells which check comes first. The
  // offset shifts only the first plane, by one float or 4 bytes, which takes it off a 16-byte
  // boundary.
  const auto status = [](int w, int h, path p, int offset, bool general) {
    auto context = make_context(w, h, p);
    anisotropic_ptr state(tsfilter_anisotropic_diffusion_create(context.get()));
    // The maximum keeps the planes non-empty for a width of 0, and the 4 spare floats leave room
    // for the shifted pointer.
    const std::size_t n = static_cast<std::size_t>(std::max(w * h, 1)) + 4;
    aligned_plane a(n), b(n), c(n), d(n);
    const auto driver = general ? anisotropic_diffusion_sse_general : anisotropic_diffusion_sse_nonnegative;
    return driver(state.get(), a.data() + offset, b.data(), c.data(), d.data());
  };
  for (bool general : {false, true}) {
    EXPECT_EQ(status(16, 4, path::portable, 1, general), TSFILTER_SIMD_UNAVAILABLE);
    EXPECT_EQ(status(8, 1, path::sse, 1, general), TSFILTER_UNALIGNED_BUFFER);
    for (const auto& [w, h] : {std::pair{8, 4}, std::pair{120, 4}, std::pair{0, 4}, std::pair{16, 1}})
      EXPECT_EQ(status(w, h, path::sse, 0, general), TSFILTER_INVALID_PARAMETER) << w << "x" << h;
    for (int h : {2, 3, 4}) EXPECT_EQ(status(16, h, path::sse, 0, general), TSFILTER_SUCCESS) << h;
  }
}

// Runs one SSE kernel on uniform planes of 16 x 4.
plane uniform_kernel_run(anisotropic_diffusion_kernel kernel, float i, float q, float slope, float intercept) {
  aligned_plane s_i(64, i), s_q(64, q), p_i(64, i), p_q(64, q), d_i(64), d_q(64);
  aligned_plane scratch(anisotropic_diffusion_scratch_size(16));
  kernel({s_i.data(), s_q.data(), p_i.data(), p_q.data(), d_i.data(), d_q.data(), nullptr, nullptr, 16, 4, slope,
          intercept, scratch.data(), 0, 4});
  plane both = d_i.values();
  both.insert(both.end(), d_q.data(), d_q.data() + 64);
  return both;
}

bool is_corner(int k) { return k == 0 || k == 15 || k == 48 || k == 63; }
bool is_border(int k) { return k < 16 || k >= 48 || k % 16 == 0 || k % 16 == 15; }

TEST(AnisotropicDiffusionSseKernels, PinnedRoundingOfTheSumsAndTheReciprocal) {
  const anisotropic_diffusion_kernels& sse = anisotropic_diffusion_sse_kernels();
  const plane spatial = uniform_kernel_run(sse.spatial_nonnegative, 0.1f, -0.2f, 0.05f, 5.0f);
  // The long literals are the floats one step beyond 0.1f and -0.2f, away from zero. Corners have
  // 4 equal weights and 1/4 is exact in binary, while 1/6 and 1/9 are not. Changing the order of
  // the sums or the way the reciprocal is taken can break these values.
  for (int k = 0; k < 64; ++k) {
    EXPECT_EQ(spatial[k], is_corner(k) ? 0.1f : 0.10000000894069671630859375f) << k;
    EXPECT_EQ(spatial[64 + k], is_corner(k) ? -0.2f : -0.2000000178813934326171875f) << k;
  }
  const plane temporal = uniform_kernel_run(sse.temporal_nonnegative, 3.0f, 3.0f, 0.01f, 1.0f);
  // 3.0000002f is the next float above 3; it appears on the edges, but not in the corners or
  // inside.
  for (int k = 0; k < 64; ++k)
    EXPECT_EQ(temporal[k], is_border(k) && !is_corner(k) ? 3.0000002f : 3.0f) << k;
  aligned_plane s(64, 3.0f), d_i(64), d_q(64);
  anisotropic_diffusion_temporal_scalar(s.data(), s.data(), s.data(), s.data(), 16, 4, 3, 0.01f, 1.0f, d_i.data(),
                                        d_q.data());
  for (int k = 0; k < 64; ++k) EXPECT_EQ(d_i[k], 3.0f);
}

// The general variant masks every window; the non-negative one leaves the
// masks out where the whole window is valid, which the markers of the
// planes (about 2 % of pixels) make so for some vectors and not others.
TEST(AnisotropicDiffusionVectorKernels, VariantsAgreeBitForBitWithNonNegativeSlopes) {
  const int w = 48, h = 8;
  auto in = generate_iq_planes(w, h, 21);
  auto past = generate_iq_planes(w, h, 22);
  const std::size_t n = in.i.size();
  std::vector<const anisotropic_diffusion_kernels*> forms{&anisotropic_diffusion_sse_kernels()};
  if (path_available(path::avx2)) forms.push_back(&anisotropic_diffusion_avx2_kernels());
  for (const anisotropic_diffusion_kernels* form : forms) {
    // A slope of 0 or more with the intercept of 2 keeps sigma positive, which the non-negative
    // variant relies on.
    for (float slope : {0.0f, 0.05f}) {
      for (const auto& [nonnegative, general] : {std::pair{form->spatial_nonnegative, form->spatial_general},
                                                 std::pair{form->temporal_nonnegative, form->temporal_general}}) {
        SCOPED_TRACE(testing::Message() << "form " << int{form->form} << ", slope " << slope);
        aligned_plane a_i(n), a_q(n), b_i(n), b_q(n), scratch(anisotropic_diffusion_scratch_size(w));
        nonnegative({in.i.data(), in.q.data(), past.i.data(), past.q.data(), a_i.data(), a_q.data(), nullptr,
                     nullptr, w, h, slope, 2.0f, scratch.data(), 0, h});
        general({in.i.data(), in.q.data(), past.i.data(), past.q.data(), b_i.data(), b_q.data(), nullptr, nullptr, w,
                 h, slope, 2.0f, scratch.data(), 0, h});
        // Comparing bytes is stricter than comparing floats: it tells +0 from -0 and lets
        // identical NaN patterns match.
        EXPECT_EQ(std::memcmp(a_i.data(), b_i.data(), n * sizeof(float)), 0);
        EXPECT_EQ(std::memcmp(a_q.data(), b_q.data(), n * sizeof(float)), 0);
      }
    }
  }
}

}  // namespace
}  // namespace tessera::filter_test
