/*
 * Checks the generators of the cyclic error tables and of the gradient map against values worked
 * out separately, in double precision or by hand. The table tests run a generator through
 * table_of(), then compare its entries with harmonics() or apply them to distorted phases. Where
 * output must be overwritten or spared, the buffer starts with a marker value.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "phasekit.h"

namespace {

// Coefficients come in cosine and sine pairs: harmonic h uses c[2h - 2] and c[2h - 1], so c[5] is
// the sine of harmonic 3.
double harmonics(const float* c, double phase) {
  const double theta = 2.0 * std::numbers::pi * phase / 32768.0;
  double e = 0.0;
  for (int h = 1; h <= 12; ++h) e += c[2 * h - 2] * std::cos(h * theta) + c[2 * h - 1] * std::sin(h * theta);
  return e;
}

// Entries from 32768 up lie past the full turn and must be zero, so that no correction applies
// there. The fill of 555 exposes entries a generator leaves unwritten.
std::vector<std::int16_t> table_of(int (*generate)(std::int16_t*, const float*), const float* c) {
  std::vector<std::int16_t> table(PHASEKIT_CYCLIC_TABLE_SIZE, 555);
  EXPECT_EQ(generate(table.data(), c), 0);
  for (std::size_t p = 32768; p < table.size(); ++p) EXPECT_EQ(table[p], 0) << p;
  return table;
}

TEST(CyclicTables, SingleHarmonicsGiveTheNegatedErrorRounded) {
  float c[24] = {};
  c[0] = 100.0f;  // a1
  c[5] = 50.0f;   // b3
  const auto table = table_of(phasekit_generate_direct_cyclic_error_12_harmonics_lut_simd, c);
  // At phase 0 the cosine gives 100 and the sine 0, so the entry is -100. Half a turn on, cos(pi)
  // = -1 and sin(3 pi) = 0 flip the sign.
  EXPECT_EQ(table[0], -100);
  EXPECT_EQ(table[16384], 100);
  for (std::size_t p = 0; p < 32768; ++p)
    ASSERT_LE(std::fabs(table[p] + harmonics(c, static_cast<double>(p))), 0.5 + 1e-3) << p;
}

TEST(CyclicTables, ZeroCoefficientsGiveTheIdentity) {
  const float c[24] = {};
  for (auto generate : {phasekit_generate_direct_cyclic_error_12_harmonics_lut_simd,
                        phasekit_generate_indirect_cyclic_error_12_harmonics_lut_simd})
    EXPECT_EQ(table_of(generate, c), std::vector<std::int16_t>(PHASEKIT_CYCLIC_TABLE_SIZE, 0));
}

// The indirect table inverts an error that lies on the true phase: a true
// phase t measured as round(t + e(t)) comes back within one unit.
TEST(CyclicTables, IndirectTableUndoesTheErrorOnTheTruePhase) {
  float c[24] = {};
  c[0] = 120.0f;
  c[3] = -40.0f;
  c[4] = 15.0f;
  c[23] = 2.0f;
  const auto table = table_of(phasekit_generate_indirect_cyclic_error_12_harmonics_lut_simd, c);
  for (int t = 0; t < 32768; ++t) {
    const long measured = std::lround(t + harmonics(c, t));
    // The error can carry a phase past the wrap: at t = 32767 it is about 135, so 32902 is
    // measured and becomes 134. Adding 32768 before the second % covers negative values, since %
    // keeps the dividend's sign.
    const auto m = static_cast<std::uint16_t>(((measured % 32768) + 32768) % 32768);
    std::uint16_t corrected;
    phasekit_cyclic_error_correction_lut(&m, &corrected, table.data(), 1);
    ASSERT_LE(std::fabs(std::remainder(corrected - t, 32768.0)), 1.0) << t;
  }
}

TEST(CyclicTables, NonFiniteCoefficientsGiveTheIdentityAndARefusal) {
  float c[24] = {};
  c[7] = std::numeric_limits<float>::quiet_NaN();
  for (auto generate : {phasekit_generate_direct_cyclic_error_12_harmonics_lut_simd,
                        phasekit_generate_indirect_cyclic_error_12_harmonics_lut_simd}) {
    // A refusal still writes the whole table: zeros replace the 555 fill, so applying it changes
    // nothing.
    std::vector<std::int16_t> table(PHASEKIT_CYCLIC_TABLE_SIZE, 555);
    EXPECT_EQ(generate(table.data(), c), -1);
    EXPECT_EQ(table, std::vector<std::int16_t>(PHASEKIT_CYCLIC_TABLE_SIZE, 0));
  }
}

struct gradient_case {
  // Terms go by rising degree, from 1, u, v, u^2, u v, v^2 up to v^5 at index 20.
  int term;      // index in graded order
  float value;
  int x, y;
  std::int16_t expected;
};

TEST(GradientMap, GradedOrderOnAUnitSquare) {
  // u = (x - 320) / 320 and v = (y - 240) / 240 on 640 x 480.
  const gradient_case cases[] = {
      {0, 5.0f, 17, 33, 5},          // 1
      {1, 100.0f, 0, 0, -100},       // u
      {1, 100.0f, 639, 0, 100},      // u = 0.996875 -> 99.69
      {2, 200.0f, 5, 0, -200},       // v
      {3, 64.0f, 160, 0, 16},        // u^2 at u = -0.5
      {4, 64.0f, 0, 0, 64},          // u v
      {5, 64.0f, 0, 120, 16},        // v^2 at v = -0.5
      {6, 64.0f, 160, 0, -8},        // u^3
      {9, 64.0f, 0, 360, 8},         // v^3 at v = 0.5
      {20, 1000.0f, 0, 0, -1000},    // v^5
      {1, 1e9f, 0, 0, -32767},       // clamped
  };
  std::vector<std::int16_t> map(640 * 480);
  for (const auto& c : cases) {
    float coefficients[21] = {};
    coefficients[c.term] = c.value;
    ASSERT_EQ(phasekit_gradient_distortion_correction_map_scalar(coefficients, map.data(), 640, 480), 0);
    EXPECT_EQ(map[c.y * 640 + c.x], c.expected) << "term " << c.term;
  }
}

// A bad size or null coefficients leave the map untouched, while a non-finite coefficient zeroes
// it. The constant term 3 would tell a wrongly computed map from both outcomes.
TEST(GradientMap, RefusedArguments) {
  float coefficients[21] = {};
  coefficients[0] = 3.0f;
  std::vector<std::int16_t> map(16, 9);
  EXPECT_EQ(phasekit_gradient_distortion_correction_map_scalar(coefficients, map.data(), 0, 4), -1);
  EXPECT_EQ(phasekit_gradient_distortion_correction_map_scalar(coefficients, map.data(), 4, -1), -1);
  EXPECT_EQ(phasekit_gradient_distortion_correction_map_scalar(nullptr, map.data(), 4, 4), -1);
  EXPECT_EQ(map, std::vector<std::int16_t>(16, 9));
  coefficients[20] = std::numeric_limits<float>::infinity();
  EXPECT_EQ(phasekit_gradient_distortion_correction_map_scalar(coefficients, map.data(), 4, 4), -1);
  EXPECT_EQ(map, std::vector<std::int16_t>(16, 0));
}

}  // namespace
