/*
 * Checks the recursive Gaussian filter through its scalar entry, its SSE entry and the function
 * for a single row. The whole-plane tests mostly go through run_both, which runs both entries on
 * one input and checks that the context's size survives. The row tests recompute the recursion by
 * hand from the coefficients B, b1, b2 and b3 and compare exactly. The rest covers sizes and
 * alignments that rule out the vector form, accesses beyond a plane's ends, and refused arguments.
 */
#include "recursive_gaussian.h"

#include <gtest/gtest.h>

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

// Marks a sample as missing. The tests plant this exact value in the input and pass the same one
// to the filter, so the two must stay equal.
constexpr float invalid = 32001.0f;

// Both entries on one plane; the context keeps its size after each.
struct gaussian_run {
  std::vector<float> scalar;
  std::vector<float> sse;
};

// Both entries use the same work1, so the SSE entry starts with what the scalar one left there and
// its result must not depend on a cleared work plane.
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

// The sizes mix multiples of 4 with 7 x 5 and 1 x 3, which are too odd or too small for whole
// vectors. The tolerance is relative, about 0.012 at 1234.5.
TEST(RecursiveGaussian, ConstantPlaneStaysConstantOnBothEntries) {
  for (const auto& [w, h] : {std::pair{4, 4}, std::pair{48, 8}, std::pair{7, 5}, std::pair{1, 3}}) {
    SCOPED_TRACE(testing::Message() << w << "x" << h);
    aligned_plane in(static_cast<std::size_t>(w) * h, 1234.5f);
    const auto result = run_both(w, h, in, 2.0f);
    for (float v : result.scalar) EXPECT_NEAR(v, 1234.5f, 1234.5f * 1e-5f);
    for (float v : result.sse) EXPECT_NEAR(v, 1234.5f, 1234.5f * 1e-5f);
  }
}

TEST(RecursiveGaussian, ScalarAndSseGiveTheSameBits) {
  for (const auto& [w, h] : {std::pair{4, 4}, std::pair{48, 8}, std::pair{320, 240}, std::pair{18, 6}}) {
    SCOPED_TRACE(testing::Message() << w << "x" << h);
    auto planes = filter_test::generate_iq_planes(w, h, 7u + w);
    // Starting at index 0 makes the first row begin with an invalid sample. The step of 37 then
    // spreads the others over different columns: at width 48, index 74 is row 1, column 26.
    for (std::size_t k = 0; k < planes.i.size(); k += 37) planes.i[k] = invalid;
    const auto result = run_both(w, h, planes.i, 2.0f);
    // Compares bits, so even a zero of the other sign counts as a difference.
    EXPECT_EQ(std::memcmp(result.scalar.data(), result.sse.data(), result.scalar.size() * sizeof(float)), 0);
  }
}

TEST(RecursiveGaussian, LineStartsFromZeroAndBridgesInvalidSamples) {
  auto context = make_context(6, 1, path::portable);
  float coefficients[4];
  tsfilter_recursive_gaussian_coefficients(2.0f, coefficients);
  const float B = coefficients[0], b1 = coefficients[1], b2 = coefficients[2], b3 = coefficients[3];
  const float line[6] = {invalid, 10.0f, invalid, 20.0f, 30.0f, 40.0f};
  float forward[6], out[6];
  ASSERT_EQ(recursive_gaussian_row(context.get(), line, coefficients, forward, out, invalid), 0);
  EXPECT_EQ(forward[0], 0.0f);  // an invalid first sample starts the recursion from 0
  // As forward[0] is 0, this comes to 10 * B. The comparison is exact, so the order of the terms
  // matters in float arithmetic and should not be tidied up.
  const float f1 = 10.0f * B + forward[0] * b1 + forward[0] * b2 + forward[0] * b3;
  EXPECT_EQ(forward[1], f1);
  // The invalid sample takes the running causal value.
  EXPECT_EQ(forward[2], f1 * b1 + f1 * B + forward[0] * b2 + forward[0] * b3);
}

// Lines shorter than the recursion's three steps of history have no earlier values to use, so the
// nearest known value stands in for them.
TEST(RecursiveGaussian, ShortLinesRunTheirFirstSteps) {
  float coefficients[4];
  tsfilter_recursive_gaussian_coefficients(1.5f, coefficients);
  const float B = coefficients[0], b1 = coefficients[1], b2 = coefficients[2], b3 = coefficients[3];
  for (int length = 1; length <= 3; ++length) {
    SCOPED_TRACE(length);
    auto context = make_context(length, 1, path::portable);
    const float line[3] = {5.0f, 7.0f, 9.0f};
    float forward[3] = {}, out[3] = {};
    ASSERT_EQ(recursive_gaussian_row(context.get(), line, coefficients, forward, out, invalid), 0);
    const float e = forward[length - 1];
    // The backward pass starts at the end of the line. With no samples beyond it, the last forward
    // value fills the input and all three history terms.
    EXPECT_EQ(out[length - 1], e * b1 + e * B + e * b2 + e * b3);
    if (length >= 2) {
      const float o = out[length - 1];
      // The second step has just one output behind it, so o serves for all three history terms. At
      // length 3 this is out[1], computed from forward[1] and out[2].
      EXPECT_EQ(out[length - 2], B * forward[length - 2] + b1 * o + b2 * o + b3 * o);
    }
  }
}

TEST(RecursiveGaussian, OddSizesAndUnalignedPlanesFallBackToTheScalarAlgorithm) {
  const int w = 6, h = 5;
  auto planes = filter_test::generate_iq_planes(w, h, 3u);
  const auto result = run_both(w, h, planes.i, 3.0f);
  EXPECT_EQ(result.scalar, result.sse);
  // Misaligned planes of a multiple-of-4 size take the scalar algorithm too.
  const std::size_t count = 16;
  // One spare float leaves room for 16 samples after the pointers are moved by one. That shift of
  // 4 bytes breaks the 16-byte alignment, and the first result lands in out[1].
  aligned_plane in(count + 1, 3.0f), work1(count + 1), work2(count + 1), out(count + 1);
  auto context = make_context(4, 4, path::sse);
  EXPECT_EQ(recursive_gaussian_sse(context.get(), in.data() + 1, 2.0f, work1.data() + 1, work2.data() + 1,
                                   out.data() + 1, invalid),
            0);
  EXPECT_NEAR(out[1], 3.0f, 1e-5f);
  EXPECT_EQ(tsfilter_context_get_width(context.get()), 4);
}

TEST(RecursiveGaussian, PlanesTouchingAGuardPageStayInside) {
  using filter_test::guarded_plane;
  for (const auto& size : {std::pair{4, 4}, std::pair{5, 3}, std::pair{1, 2}}) {
    const int w = size.first, h = size.second;
    const std::size_t count = static_cast<std::size_t>(w) * h;
    // The guard page sits on one side at a time, so both ends need a run. Input, work and output
    // planes are guarded alike, which makes a stray read or write fault.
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
  // The null-input case has to come before this, or the bad size could be what causes that
  // refusal. Afterwards the width must still be -4: a refused call leaves the context as it was.
  tsfilter_context_set_size(context.get(), -4, 4);
  EXPECT_EQ(recursive_gaussian_scalar(context.get(), plane.data(), 2.0f, plane.data(), plane.data(), invalid),
            TSFILTER_INVALID_PARAMETER);
  EXPECT_EQ(tsfilter_context_get_width(context.get()), -4);
}

}  // namespace
}  // namespace tessera
