/*
 * Checks a recursive Gaussian filter through its scalar and SSE plane entries and its single-row
 * entry. Several plane tests go through run_both, which filters one input with both entries and
 * returns the two results, to be held against a constant or against each other. Another test
 * measures the response to an impulse, and the row tests look at the forward pass as well as the
 * final output. The entries take no size argument, so the context must carry the plane's width and
 * height before a call.
 */
#include "recursive_gaussian.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "filter_test_helpers.h"
#include "test_planes.h"

namespace tessera {
namespace {

using filter_test::aligned_plane;
using filter_test::context_ptr;
using filter_test::make_context;
using filter_test::path;

constexpr float invalid = 32001.0f;

// Both entries on one plane; the context keeps its size after each.
struct gaussian_run {
  std::vector<float> scalar;
  std::vector<float> sse;
};

// Both entries get the same work1, so the SSE result must not depend on what the scalar run left
// there. The size is read back after each call because the second call relies on the size the
// first one left.
gaussian_run run_both(int width, int height, const aligned_plane& in, float sigma) {
  const std::size_t count = in.size();
  aligned_plane work1(count), work2(count), out_scalar(count), out_sse(count);
  auto context = make_context(width, height, path::sse);
  EXPECT_EQ(recursive_gaussian_scalar(context.get(), in.data(), sigma, work1.data(), out_scalar.data(), invalid), 0);
  EXPECT_EQ(tsfilter_context_get_width(context.get()), width);
  EXPECT_EQ(tsfilter_context_get_height(context.get()), height);
  EXPECT_EQ(recursive_gaussian_sse(context.get(), in.data(), sigma, work1.data(), work2.data(), out_sse.data(),
                                   invalid),
            0);
  EXPECT_EQ(tsfilter_context_get_width(context.get()), width);
  EXPECT_EQ(tsfilter_context_get_height(context.get()), height);
  return {out_scalar.values(), out_sse.values()};
}

TEST(RecursiveGaussian, ConstantPlaneStaysConstantOnBothEntries) {
  // The first two sizes are multiples of four both ways, the last two are not. The tolerance is
  // relative, about 0.012 at 1234.5.
  for (const auto& [w, h] : {std::pair{4, 4}, std::pair{48, 8}, std::pair{7, 5}, std::pair{1, 3}}) {
    SCOPED_TRACE(testing::Message() << w << "x" << h);
    aligned_plane in(static_cast<std::size_t>(w) * h, 1234.5f);
    const auto result = run_both(w, h, in, 2.0f);
    for (float v : result.scalar) EXPECT_NEAR(v, 1234.5f, 1234.5f * 1e-5f);
    for (float v : result.sse) EXPECT_NEAR(v, 1234.5f, 1234.5f * 1e-5f);
  }
}

TEST(RecursiveGaussian, ScalarAndSseGiveTheSameBits) {
  // Widths of whole groups of sixteen columns, with four left over, and none.
  for (const auto& [w, h] : {std::pair{4, 4}, std::pair{48, 8}, std::pair{20, 36}, std::pair{320, 240},
                             std::pair{18, 6}}) {
    SCOPED_TRACE(testing::Message() << w << "x" << h);
    auto planes = filter_test::generate_iq_planes(w, h, 7u + w);
    // No width in the list divides 37, so the holes move to another column each time: at 18x6 they
    // fall on columns 0, 1 and 2 of rows 0, 2 and 4. A 4x4 plane gets just the one at index 0.
    for (std::size_t k = 0; k < planes.i.size(); k += 37) planes.i[k] = invalid;
    const auto result = run_both(w, h, planes.i, 2.0f);
    // Comparing bytes is stricter than comparing floats, as 0.0 and -0.0 would differ. The SSE
    // entry has to reproduce the scalar rounding, not merely come close.
    EXPECT_EQ(std::memcmp(result.scalar.data(), result.sse.data(), result.scalar.size() * sizeof(float)), 0);
  }
}

// The response of an entry to one impulse of weight 1 in the middle of a
// zero plane, large enough that the borders do not reach it.
struct impulse_response {
  static constexpr int size = 129;
  // With an odd size the centre, 64, has 64 samples on either side, which is eight sigmas at the
  // largest sigma tested.
  static constexpr int centre = size / 2;
  std::vector<float> values;
  double at(int x, int y) const { return values[static_cast<std::size_t>(y) * size + x]; }
};

impulse_response impulse_through(float sigma, bool sse) {
  const int n = impulse_response::size;
  aligned_plane in(static_cast<std::size_t>(n) * n, 0.0f), work1(in.size()), work2(in.size()), out(in.size());
  in[static_cast<std::size_t>(impulse_response::centre) * n + impulse_response::centre] = 1.0f;
  auto context = make_context(n, n, path::sse);
  if (sse)
    EXPECT_EQ(recursive_gaussian_sse(context.get(), in.data(), sigma, work1.data(), work2.data(), out.data(), invalid),
              0);
  else
    EXPECT_EQ(recursive_gaussian_scalar(context.get(), in.data(), sigma, work1.data(), out.data(), invalid), 0);
  return {out.values()};
}

// The sampled Gaussian g(t) = exp(-t^2 / (2 sigma^2)) / (sqrt(2 pi) sigma).
double sampled_gaussian(double sigma, double t) {
  return std::exp(-t * t / (2.0 * sigma * sigma)) / (std::sqrt(2.0 * M_PI) * sigma);
}

// The Young and van Vliet recursion approximates g(x) g(y): its response
// keeps the weight of the impulse, is as wide as sigma to about 10 % (a
// little wider, most at small sigmas) and lies within 12 % of the sampled
// Gaussian's peak of it everywhere.
TEST(RecursiveGaussian, ImpulseResponseIsTheSampledGaussianOfItsSigma) {
  const int c = impulse_response::centre;
  for (float sigma : {1.0f, 1.5f, 2.0f, 2.5f, 3.0f, 5.0f, 8.0f}) {
    for (bool sse : {false, true}) {
      SCOPED_TRACE(testing::Message() << "sigma " << sigma << (sse ? ", SSE entry" : ", scalar entry"));
      const impulse_response r = impulse_through(sigma, sse);
      // The 2-D Gaussian is a product of two 1-D ones, so its peak is 1 / (2 pi sigma^2). For
      // sigma 2 that is about 0.0398, which allows an error of about 0.0048.
      const double peak = sampled_gaussian(sigma, 0) * sampled_gaussian(sigma, 0);
      double worst = 0.0, total = 0.0, spread_x = 0.0, spread_y = 0.0;
      for (int y = 0; y < impulse_response::size; ++y)
        for (int x = 0; x < impulse_response::size; ++x) {
          const double v = r.at(x, y);
          worst = std::max(worst, std::fabs(v - sampled_gaussian(sigma, x - c) * sampled_gaussian(sigma, y - c)));
          total += v;
          // Second moments about the impulse. Divided by total they are variances, so their square
          // roots compare directly with sigma: for sigma 2 they must lie between 2 and 2.5.
          spread_x += v * (x - c) * (x - c);
          spread_y += v * (y - c) * (y - c);
        }
      EXPECT_LE(worst, 0.12 * peak);
      EXPECT_NEAR(total, 1.0, 1e-4);
      for (double spread : {spread_x, spread_y}) {
        EXPECT_GE(std::sqrt(spread / total), sigma);
        EXPECT_LE(std::sqrt(spread / total), 1.25 * sigma);
      }
    }
  }
}

// The Young and van Vliet recursion looks back three samples, so on lines of one to three no
// sample has a full history and the start values decide the result. The forward output is checked
// too, so that the backward pass cannot hide an error of the first.
TEST(RecursiveGaussian, ConstantLinesOfEveryLengthComeBackConstant) {
  float coefficients[4];
  tsfilter_recursive_gaussian_coefficients(1.5f, coefficients);
  for (int length = 1; length <= 6; ++length) {
    SCOPED_TRACE(length);
    auto context = make_context(length, 1, path::portable);
    const std::vector<float> line(length, 7.0f);
    std::vector<float> forward(length), out(length);
    ASSERT_EQ(recursive_gaussian_row(context.get(), line.data(), coefficients, forward.data(), out.data(), invalid),
              0);
    for (int k = 0; k < length; ++k) {
      EXPECT_NEAR(forward[k], 7.0f, 1e-5f) << k;
      EXPECT_NEAR(out[k], 7.0f, 1e-5f) << k;
    }
  }
}

TEST(RecursiveGaussian, InvalidSamplesAreBridgedAndAnInvalidStartStartsFromZero) {
  float coefficients[4];
  tsfilter_recursive_gaussian_coefficients(2.0f, coefficients);
  auto context = make_context(40, 1, path::portable);
  std::vector<float> line(40, 100.0f), forward(40), out(40);
  // A single gap and a double one, both behind a valid first sample. The output must be 100 inside
  // the gaps as well.
  line[2] = line[5] = line[6] = invalid;
  ASSERT_EQ(recursive_gaussian_row(context.get(), line.data(), coefficients, forward.data(), out.data(), invalid), 0);
  for (int k = 0; k < 40; ++k) EXPECT_NEAR(out[k], 100.0f, 1e-3f) << k;
  // The earlier gaps stay. The forward pass now begins at 0 and climbs towards 100, which pulls
  // the first output below 90, while sample 39, over nineteen sigmas away, has recovered.
  line[0] = invalid;
  ASSERT_EQ(recursive_gaussian_row(context.get(), line.data(), coefficients, forward.data(), out.data(), invalid), 0);
  EXPECT_EQ(forward[0], 0.0f);
  EXPECT_LT(out[0], 90.0f);
  EXPECT_NEAR(out[39], 100.0f, 1e-3f);
}

TEST(RecursiveGaussian, OddSizesAndUnalignedPlanesFallBackToTheScalarAlgorithm) {
  const int w = 6, h = 5;
  auto planes = filter_test::generate_iq_planes(w, h, 3u);
  const auto result = run_both(w, h, planes.i, 3.0f);
  EXPECT_EQ(result.scalar, result.sse);
  // Misaligned planes of a multiple-of-4 size take the scalar algorithm too.
  const std::size_t count = 16;
  // The extra element leaves room to start each plane one float, four bytes, past its aligned
  // address with all 16 samples still inside. The first result is therefore out[1].
  aligned_plane in(count + 1, 3.0f), work1(count + 1), work2(count + 1), out(count + 1);
  auto context = make_context(4, 4, path::sse);
  EXPECT_EQ(recursive_gaussian_sse(context.get(), in.data() + 1, 2.0f, work1.data() + 1, work2.data() + 1,
                                   out.data() + 1, invalid),
            0);
  EXPECT_NEAR(out[1], 3.0f, 1e-5f);
  EXPECT_EQ(tsfilter_context_get_width(context.get()), 4);
}

// Touching a guard page faults, so completing the calls is itself a check. The guard goes on each
// side in turn, since one placement catches underruns and the other overruns.
TEST(RecursiveGaussian, PlanesTouchingAGuardPageStayInside) {
  using filter_test::guarded_plane;
  for (const auto& size : {std::pair{4, 4}, std::pair{5, 3}, std::pair{1, 2}}) {
    const int w = size.first, h = size.second;
    const std::size_t count = static_cast<std::size_t>(w) * h;
    for (auto side : {guarded_plane::guard::before, guarded_plane::guard::after}) {
      guarded_plane in(count, side), work1(count, side), work2(count, side), out(count, side);
      std::fill(in.data(), in.data() + count, 100.0f);
      auto context = make_context(w, h, path::sse);
      EXPECT_EQ(recursive_gaussian_sse(context.get(), in.data(), 2.0f, work1.data(), work2.data(), out.data(),
                                       invalid),
                0);
      EXPECT_EQ(recursive_gaussian_scalar(context.get(), in.data(), 2.0f, work1.data(), out.data(), invalid), 0);
      EXPECT_NEAR(out.data()[count - 1], 100.0f, 1e-3f);
    }
  }
}

TEST(RecursiveGaussian, BadArgumentsAreRefused) {
  auto context = make_context(4, 4, path::sse);
  aligned_plane plane(16);
  EXPECT_EQ(recursive_gaussian_scalar(nullptr, plane.data(), 2.0f, plane.data(), plane.data(), invalid),
            TSFILTER_INVALID_PARAMETER);
  EXPECT_EQ(recursive_gaussian_sse(context.get(), nullptr, 2.0f, plane.data(), plane.data(), plane.data(), invalid),
            TSFILTER_INVALID_PARAMETER);
  // The setter stores -4 as given, and it is the filter entry that rejects it. Reading the width
  // back shows that the refused call did not alter it.
  tsfilter_context_set_size(context.get(), -4, 4);
  EXPECT_EQ(recursive_gaussian_scalar(context.get(), plane.data(), 2.0f, plane.data(), plane.data(), invalid),
            TSFILTER_INVALID_PARAMETER);
  EXPECT_EQ(tsfilter_context_get_width(context.get()), -4);
}

}  // namespace
}  // namespace tessera
