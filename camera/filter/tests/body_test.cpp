/*
 * Compares the body filter with an independent model, l2_pass, and then probes what that model
 * does not cover: refused calls, marker pixels, a zero sigma, vanishing weights and sizes that
 * need the portable path. A test calls make() first, since it creates the state and the planes,
 * and then filter() one or more times. The state links those calls: a successful one leaves its
 * filtered planes and its temporal weight behind, and the next one uses both.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "filter_test_helpers.h"
#include "form_test.h"
#include "test_planes.h"

namespace tessera::filter_test {
namespace {

using plane = std::vector<float>;

// Independent model of one L2 pass: the mean of the present neighbours and
// the weighted past value, blended with the centre.
plane l2_pass(const plane& source, const plane& past, float past_weight, float b, int w, int h) {
  plane out(source.size());
  for (int r = 0; r < h; ++r) {
    for (int c = 0; c < w; ++c) {
      double sum = past_weight * past[r * w + c], weight = past_weight;
      for (const auto& [dr, dc] : {std::pair{-1, 0}, std::pair{1, 0}, std::pair{0, -1}, std::pair{0, 1}}) {
        const int rr = r + dr, cc = c + dc;
        if (rr < 0 || rr >= h || cc < 0 || cc >= w) continue;
        sum += source[rr * w + cc];
        weight += 1.0;
      }
      out[r * w + c] = static_cast<float>((1.0 - b) * source[r * w + c] + b * sum / weight);
    }
  }
  return out;
}

class BodyFilter : public form_test {
 protected:
  struct image {
    int width, height;
    aligned_plane in_i, in_q, out_i, out_q;
  };

  void make(int width, int height) {
    context_ = make_context(width, height, GetParam());
    state_.reset(tsfilter_body_create(context_.get()));
    const std::size_t n = static_cast<std::size_t>(width) * height;
    img_ = image{width, height, aligned_plane(n), aligned_plane(n), aligned_plane(n, -1.0f), aligned_plane(n, -1.0f)};
    for (std::size_t k = 0; k < n; ++k) {
      img_.in_i[k] = static_cast<float>(12 * ((k * 7) % 11));
      img_.in_q[k] = static_cast<float>(-12 * ((k * 5) % 13));
    }
  }

  // The argument order differs from tsfilter_body_filter: intercept and slope come last here, but
  // right after the spatial selector there. In positional calls the last two numbers are therefore
  // intercept and slope, not the temporal sigma.
  tsfilter_status_t filter(int count, float b, int spatial, float weight, int temporal, float temporal_sigma = 0.5f,
                           float intercept = 10.0f, float slope = 2.0f) {
    return tsfilter_body_filter(state_.get(), img_.in_i.data(), img_.in_q.data(), img_.out_i.data(),
                                img_.out_q.data(), count, b, spatial, intercept, slope, weight, temporal,
                                temporal_sigma);
  }

  void expect_near_model(const plane& expected_i, const plane& expected_q) {
    for (std::size_t k = 0; k < expected_i.size(); ++k) {
      // The added 1e-6 covers expected values at or near zero, where 4 ulp would be almost
      // nothing.
      EXPECT_NEAR(img_.out_i[k], expected_i[k], 4 * ulp_of(expected_i[k]) + 1e-6f) << k;
      EXPECT_NEAR(img_.out_q[k], expected_q[k], 4 * ulp_of(expected_q[k]) + 1e-6f) << k;
    }
  }

  context_ptr context_;
  body_ptr state_;
  image img_;
};

TEST_P(BodyFilter, StatusOrderAndRefusedCallsKeepTheState) {
  make(16, 4);
  // The null output plane is combined with the unsupported selector 3, and the null is reported,
  // so the pointer check comes before the selector check that the next calls reach.
  EXPECT_EQ(tsfilter_body_filter(state_.get(), img_.in_i.data(), img_.in_q.data(), img_.out_i.data(), nullptr, 2,
                                 1.0f, 3, 10, 2, 0.5f, 1, 0.5f),
            TSFILTER_INVALID_PARAMETER);
  EXPECT_STREQ(tessera::filter::last_refused_entry(), "tsfilter_body_filter");
  EXPECT_EQ(filter(2, 1.0f, 3, 0.5f, 1), TSFILTER_NOT_IMPLEMENTED);
  EXPECT_EQ(filter(2, 1.0f, 1, 0.5f, 0), TSFILTER_NOT_IMPLEMENTED);
  for (float bad_intercept : {0.0f, -1.0f}) EXPECT_EQ(filter(2, 1, 1, 0.5f, 1, 0.5f, bad_intercept), 4);
  EXPECT_EQ(filter(2, 1, 1, 0.5f, 1, 0.5f, 10.0f, 0.0f), 4);
  EXPECT_EQ(filter(2, -0.1f, 1, 0.5f, 1), 4);
  EXPECT_EQ(filter(2, 1, 1, -0.1f, 1), 4);
  EXPECT_EQ(filter(2, 1, 1, 0.5f, 1, -0.1f), 4);
  EXPECT_EQ(filter(0, 1, 1, 0.5f, 1), 4);
  EXPECT_EQ(filter(1, 1, 1, 0.5f, 1), 4);
  EXPECT_EQ(state_->iteration_count, 1);  // the parameters of count 1 are stored
  EXPECT_EQ(img_.out_i[0], -1.0f);
  // The refused calls passed a weight of 0.5, but it is not handed on: past weight and past planes
  // change only with a run that succeeds.
  EXPECT_EQ(state_->past_weight, 0.0f);
  EXPECT_EQ(state_->past_i.data()[0], 0.0f);
  EXPECT_EQ(filter(2, NAN, 1, 0.5f, 1), TSFILTER_SUCCESS);  // a NaN boosting is not refused
}

TEST_P(BodyFilter, L2PassesAreExactMeansOfTheirNeighbourSets) {
  for (const auto& size : {std::pair{16, 2}, std::pair{16, 4}, std::pair{32, 3}}) {
    const int w = size.first, h = size.second;
    SCOPED_TRACE(testing::Message() << w << "x" << h);
    make(w, h);
    const plane in_i = img_.in_i.values(), in_q = img_.in_q.values(), zeros(in_i.size(), 0.0f);
    // A fresh state has past weight 0, so the 0.5 given here has no effect yet. Of the two passes
    // the first uses the boosting 1.0 and the last a fixed 0.5.
    ASSERT_EQ(filter(2, 1.0f, 1, 0.5f, 1), TSFILTER_SUCCESS);
    const plane p1_i = l2_pass(in_i, zeros, 0, 1.0f, w, h), p1_q = l2_pass(in_q, zeros, 0, 1.0f, w, h);
    expect_near_model(l2_pass(p1_i, zeros, 0, 0.5f, w, h), l2_pass(p1_q, zeros, 0, 0.5f, w, h));
    // The second call uses the first call's temporal weight and output.
    const plane past_i = img_.out_i.values(), past_q = img_.out_q.values();
    // The weight 7 is only stored for the next call. This call still uses 0.5 from the one before,
    // which is why the model below is fed 0.5 in all three passes.
    ASSERT_EQ(filter(3, 1.0f, 1, 7.0f, 1), TSFILTER_SUCCESS);
    const auto three_passes = [&](const plane& in, const plane& past) {
      const plane a = l2_pass(in, past, 0.5f, 1.0f, w, h);
      return l2_pass(l2_pass(a, past, 0.5f, 1.0f, w, h), past, 0.5f, 0.5f, w, h);
    };
    expect_near_model(three_passes(in_i, past_i), three_passes(in_q, past_q));
    EXPECT_EQ(state_->past_weight, 7.0f);
  }
}

TEST_P(BodyFilter, ZeroBoostingOnlyTheLastPassSmooths) {
  make(16, 4);
  const plane in_i = img_.in_i.values(), zeros(in_i.size(), 0.0f);
  // With b = 0 a pass returns its source unchanged, so the first two of the three passes do
  // nothing and a single 0.5 blend of the input remains.
  ASSERT_EQ(filter(3, 0.0f, 1, 0.0f, 1), TSFILTER_SUCCESS);
  const plane expected = l2_pass(in_i, zeros, 0, 0.5f, 16, 4);
  for (std::size_t k = 0; k < in_i.size(); ++k) EXPECT_NEAR(img_.out_i[k], expected[k], 4 * ulp_of(expected[k]));
}

// The marker comes back in the output with both channels intact, yet the state's past frame
// differs at that pixel. The filter therefore ran over it, and the marker is put into the output
// only.
TEST_P(BodyFilter, MarkerPixelsPassThroughAndServeAsNeighbours) {
  make(16, 4);
  img_.in_i[21] = 32766.0f;
  img_.in_q[21] = 5.0f;
  ASSERT_EQ(filter(2, 1.0f, 2, 0.5f, 2), TSFILTER_SUCCESS);
  EXPECT_EQ(img_.out_i[21], 32766.0f);
  EXPECT_EQ(img_.out_q[21], 5.0f);
  EXPECT_NE(state_->past_i.data()[21], 32766.0f);  // the past keeps the filtered value
}

TEST_P(BodyFilter, ZeroTemporalSigmaGivesNoNaN) {
  make(16, 4);
  std::fill(img_.in_i.data(), img_.in_i.data() + 64, 100.0f);
  std::fill(img_.in_q.data(), img_.in_q.data() + 64, -50.0f);
  // From the second frame on, the past matches the uniform input, so difference and sigma are both
  // zero, the case where a ratio of the two would be 0 / 0. One frame alone would not reach it.
  for (int frame = 0; frame < 3; ++frame) {
    ASSERT_EQ(filter(2, 1.0f, 2, 0.5f, 2, 0.0f), TSFILTER_SUCCESS);
    for (int k = 0; k < 64; ++k) ASSERT_FALSE(std::isnan(img_.out_i[k])) << frame << " " << k;
  }
  EXPECT_EQ(img_.out_i[5], 100.0f);
}

TEST_P(BodyFilter, SizesTheSseKernelsCannotTakeRunThePortablePath) {
  for (const auto& [w, h] : {std::pair{24, 5}, std::pair{7, 3}}) {
    make(w, h);
    ASSERT_EQ(filter(2, 1.0f, 2, 0.5f, 2), TSFILTER_SUCCESS);
    const plane out = img_.out_i.values();
    tessera::filter::set_simd_form(context_.get(), TSFILTER_FORM_PORTABLE);
    make(w, h);
    // This has to follow make(), which replaces the context and with it the form chosen for it.
    tessera::filter::set_simd_form(context_.get(), TSFILTER_FORM_PORTABLE);
    ASSERT_EQ(filter(2, 1.0f, 2, 0.5f, 2), TSFILTER_SUCCESS);
    EXPECT_EQ(out, img_.out_i.values());
  }
  make(1, 5);
  EXPECT_EQ(filter(2, 1.0f, 2, 0.5f, 2), TSFILTER_INVALID_PARAMETER);
  EXPECT_EQ(img_.out_i[0], -1.0f);
}

// googletest expands the suite at startup, not at this line, so the TEST_P further down also runs
// once per form.
INSTANTIATE_TEST_SUITE_P(Forms, BodyFilter, every_form, form_test_name);

// W = 0: every neighbour so far from the centre that its Lorentzian weight
// underflows to 0, and no past weight yet: a pass keeps (1 - b) times the
// centre. The portable pass and each vector form's pass kernels directly.
TEST_P(BodyFilter, NoWeightAtAllKeepsOneMinusBTimesTheCentre) {
  const int w = 16, h = 4;
  aligned_plane c_i(64), c_q(64), past(64, 0.0f), d_i(64, -1.0f), d_q(64, -1.0f);
  for (int k = 0; k < 64; ++k) {
    const float sign = (k / w + k % w) % 2 == 0 ? 1.0f : -1.0f;  // a checkerboard
    // On the checkerboard each neighbour has the opposite sign, so it differs from the centre by
    // 2e30.
    c_i[k] = sign * 1e30f;
    c_q[k] = -sign * 1e30f;
  }
  const tessera::filter::body_pass_planes planes{w, h, c_i.data(), c_q.data(), d_i.data(), d_q.data(), past.data(),
                                                 past.data()};
  // The last two constants are 1 - b = 0.3 and b = 0.7. With no weight in the window the 0.7 share
  // vanishes, and 0.3 times the centre is left.
  const tessera::filter::body_pass_constants constants{0.0f, 10.0f, 2.0f, 0.5f, 0.3f, 0.7f};
  using pass = std::function<void()>;
  std::vector<std::pair<const char*, pass>> passes;
  if (GetParam() == path::portable) {
    // The portable pass takes its weight functions as arguments, while the vector forms have one
    // kernel per pair. The lambda copies the temporal function because it runs after this loop has
    // ended.
    for (auto temporal : {tessera::filter::mestimator_lorentzian_weight, tessera::filter::mestimator_l2_weight})
      passes.emplace_back("portable", [&, temporal] {
        body_filter_scalar_pass(planes, constants, tessera::filter::mestimator_lorentzian_weight, temporal);
      });
  } else {
    const auto& kernels = GetParam() == path::avx2 ? tessera::filter::body_filter_avx2_kernels()
                                                   : tessera::filter::body_filter_sse_kernels();
    passes.emplace_back("lorentzian_lorentzian", [&] { kernels.lorentzian_lorentzian(planes, constants); });
    passes.emplace_back("lorentzian_l2", [&] { kernels.lorentzian_l2(planes, constants); });
  }
  for (const auto& [name, run] : passes) {
    SCOPED_TRACE(name);
    run();
    for (int k = 0; k < 64; ++k) {
      ASSERT_TRUE(same_bits(d_i[k], 0.3f * c_i[k])) << k << ": " << d_i[k];
      ASSERT_TRUE(same_bits(d_q[k], 0.3f * c_q[k])) << k << ": " << d_q[k];
    }
  }
}

TEST(BodySseDrivers, CheckSwitchAlignmentSizeAndCountInThatOrder) {
  const auto driver_status = [](int w, int h, path p, int offset_q) {
    auto context = make_context(w, h, p);
    body_ptr state(tsfilter_body_create(context.get()));
    const std::size_t n = static_cast<std::size_t>(std::max(w * h, 1)) + 4;
    aligned_plane a(n), b(n), c(n), d(n);
    return tessera::filter::body_filter_sse(state.get(), 1, 1, a.data(), b.data(), c.data(), d.data() + offset_q);
  };
  EXPECT_EQ(driver_status(16, 2, path::portable, 1), TSFILTER_SIMD_UNAVAILABLE);
  EXPECT_EQ(driver_status(8, 2, path::sse, 1), TSFILTER_UNALIGNED_BUFFER);
  for (const auto& [w, h] : {std::pair{8, 2}, std::pair{24, 2}, std::pair{0, 2}, std::pair{16, 1}})
    EXPECT_EQ(driver_status(w, h, path::sse, 0), TSFILTER_INVALID_PARAMETER) << w << "x" << h;
  EXPECT_EQ(driver_status(16, 2, path::sse, 0), TSFILTER_SUCCESS);
  auto context = make_context(16, 2, path::sse);
  body_ptr state(tsfilter_body_create(context.get()));
  // The driver reads the count from the state instead of taking it as an argument, so the test
  // sets it there directly.
  state->iteration_count = 1;
  aligned_plane a(32), b(32), c(32), d(32);
  EXPECT_EQ(tessera::filter::body_filter_sse(state.get(), 1, 1, a.data(), b.data(), c.data(), d.data()),
            TSFILTER_INVALID_PARAMETER);
  // The count is still 1 here, yet the unsupported selector 3 is what gets reported: selectors are
  // checked before the count.
  EXPECT_EQ(tessera::filter::body_filter_sse(state.get(), 3, 1, a.data(), b.data(), c.data(), d.data()),
            TSFILTER_NOT_IMPLEMENTED);
}

}  // namespace
}  // namespace tessera::filter_test
