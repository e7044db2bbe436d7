/*
 * Tests the parallax record and the correction that reads it, through the exported functions.
 * generated() makes the record that most tests start from. The closed-form correction is compared
 * with a bisection on the path equation. The others fix the cases where the phase must come out
 * unchanged: codes, points nearer than the baseline, a baseline below epsilon, and a missing field
 * or record, where the call also returns -1.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "phasekit.h"

namespace {

constexpr float range = 2.449f;
const float offset_record[3] = {0.00765f, 0.00003f, 0.00115f};

// The record is not initialised before the call, so every value read later must have been written
// by the generator. All-zero intrinsics are accepted.
phasekit_parallax_t generated(const float* offset = offset_record, float epsilon = 1e-5f) {
  phasekit_parallax_t record;
  const phasekit_intrinsics_t intrinsics{};
  EXPECT_EQ(phasekit_generate_parallax_data_for_int16_vectors_scalar(&record, offset, &intrinsics, epsilon, range), 0);
  return record;
}

TEST(ParallaxRecord, HoldsTheBaselineAndRange) {
  const phasekit_parallax_t r = generated();
  EXPECT_EQ(r.valid, 1u);
  EXPECT_EQ(r.b_x, 0.00765f);
  EXPECT_EQ(r.b_y, 0.00003f);
  EXPECT_EQ(r.b_z, 0.00115f);
  // Exact equality is meant: the values are expected to be stored as given, and the next field to
  // be the same single-precision quotient.
  EXPECT_EQ(r.range_m, range);
  EXPECT_EQ(r.phase_per_metre, 32768.0f / range);
  EXPECT_EQ(r.epsilon, 1e-5f);
  for (std::uint8_t b : r.reserved) EXPECT_EQ(b, 0);
}

TEST(ParallaxRecord, UnusableValuesGiveTheNeutralRecord) {
  const phasekit_intrinsics_t intrinsics{};
  const float bad_offset[3] = {0.01f, std::numeric_limits<float>::quiet_NaN(), 0.0f};
  struct bad {
    const float* offset;
    float epsilon, range;
  };
  // 1e-45f is positive and finite but as small as a float can be, so 32768 divided by it overflows
  // to infinity.
  for (const bad& b : {bad{offset_record, 1e-5f, 0.0f}, bad{offset_record, 1e-5f, -2.0f},
                       bad{offset_record, 1e-5f, std::numeric_limits<float>::infinity()},
                       bad{offset_record, 1e-5f, 1e-45f}, bad{offset_record, std::nanf(""), range},
                       bad{bad_offset, 1e-5f, range}}) {
    // Starts from a valid record, so the zeros found afterwards must have been written by the
    // refused call.
    phasekit_parallax_t record = generated();
    EXPECT_EQ(phasekit_generate_parallax_data_for_int16_vectors_scalar(&record, b.offset, &intrinsics, b.epsilon,
                                                                       b.range),
              -1);
    const phasekit_parallax_t zero{};
    EXPECT_EQ(std::memcmp(&record, &zero, sizeof record), 0);
  }
  // A null offset is refused differently from a bad value: the record keeps its earlier contents.
  phasekit_parallax_t untouched = generated();
  EXPECT_EQ(phasekit_generate_parallax_data_for_int16_vectors_scalar(&untouched, nullptr, &intrinsics, 1e-5f, range),
            -1);
  EXPECT_EQ(untouched.valid, 1u);
}

// r from the closed form must satisfy |r u - b| + r = 2 m: compare with a
// bisection on that equation.
TEST(ParallaxCorrection, ClosedFormEqualsANumericSolve) {
  // The baseline is about 55 mm long, large enough for the correction to be many phase units.
  const float b_big[3] = {0.05f, 0.01f, -0.02f};
  const phasekit_parallax_t record = generated(b_big);
  const std::int16_t directions[][3] = {{0, 0, 2449}, {900, -300, 2200}, {-1500, 1200, 1400}, {30000, 0, 100}};
  for (const auto& d : directions) {
        // m must reach |b| (55 mm, about 740 units) for a solution to exist.
      for (std::uint16_t p : {std::uint16_t{800}, std::uint16_t{1000}, std::uint16_t{16000}, std::uint16_t{32767}}) {
      const double norm = std::sqrt(double(d[0]) * d[0] + double(d[1]) * d[1] + double(d[2]) * d[2]);
      const double u[3] = {d[0] / norm, d[1] / norm, d[2] / norm};
      // Half the measured path in metres: p = 16000 gives 16000 * 2.449 / 32768 = 1.196.
      const double m = p * double(range) / 32768.0;
      // The path grows with r, from |b| at r = 0, and is at least r, so the solution lies between
      // 0 and 2 m. Two hundred halvings go beyond the precision of a double.
      double lo = 0.0, hi = 2.0 * m;
      for (int i = 0; i < 200; ++i) {
        const double r = 0.5 * (lo + hi);
        const double path = std::sqrt(std::pow(r * u[0] - b_big[0], 2) + std::pow(r * u[1] - b_big[1], 2) +
                                      std::pow(r * u[2] - b_big[2], 2)) + r;
        (path < 2.0 * m ? lo : hi) = r;
      }
      // The correction is the solved distance minus the measured one, turned back into phase units
      // and added to p.
      const long expected = std::lround(p + (0.5 * (lo + hi) - m) * 32768.0 / range);
      const std::int16_t field[3] = {d[0], d[1], d[2]};
      std::uint16_t out;
      ASSERT_EQ(phasekit_parallax_correction_with_int16_vectors_simd(&p, &out, &record, field, 1), 0);
      // The remainder compares on the circle of 32768 units, so an expected 32768 and a returned 0
      // count as equal. One unit of difference is allowed.
      EXPECT_LE(std::fabs(std::remainder(double(out) - expected, 32768.0)), 1.0) << p << " dir " << d[0];
    }
  }
}

TEST(ParallaxCorrection, LeavesCodesNearPointsAndSmallBaselinesAlone) {
  // Three planes of three pixels: each pixel has x = 100, y = 0 and z = 2449, a real direction, so
  // the phase is not kept merely for lack of one.
  const std::int16_t field[] = {100, 100, 100, 0, 0, 0, 2449, 2449, 2449};
  const std::uint16_t codes[] = {32769, 32770, 40000};
  std::uint16_t out[3];
  const phasekit_parallax_t record = generated();
  ASSERT_EQ(phasekit_parallax_correction_with_int16_vectors_simd(codes, out, &record, field, 3), 0);
  EXPECT_EQ(std::vector<std::uint16_t>(out, out + 3), std::vector<std::uint16_t>(codes, codes + 3));
  // m below |b| (7.7 mm is about 103 phase units at 2.449 m).
  const std::uint16_t near[] = {0, 50, 100};
  ASSERT_EQ(phasekit_parallax_correction_with_int16_vectors_simd(near, out, &record, field, 3), 0);
  EXPECT_EQ(std::vector<std::uint16_t>(out, out + 3), std::vector<std::uint16_t>(near, near + 3));
  // The phases used with this record lie well beyond the baseline, so only epsilon can hold the
  // correction back.
  const phasekit_parallax_t tiny = generated(offset_record, 1.0f);  // epsilon above |b|
  const std::uint16_t far[] = {5000, 6000, 7000};
  ASSERT_EQ(phasekit_parallax_correction_with_int16_vectors_simd(far, out, &tiny, field, 3), 0);
  EXPECT_EQ(std::vector<std::uint16_t>(out, out + 3), std::vector<std::uint16_t>(far, far + 3));
}

// With radial output on there is no field; a record never generated is all
// zero. Both copy the phase so the frame stays usable, and say -1.
TEST(ParallaxCorrection, MissingFieldOrRecordCopiesThePhase) {
  const std::uint16_t in[] = {1000, 2000, 32769};
  const std::int16_t field[9] = {0, 0, 0, 0, 0, 0, 2449, 2449, 2449};
  const phasekit_parallax_t record = generated(), never{};
  // The sevens show that the output really was written although the call reports -1; each case
  // below gets a fresh array for the same reason.
  std::uint16_t out[3] = {7, 7, 7};
  EXPECT_EQ(phasekit_parallax_correction_with_int16_vectors_simd(in, out, &record, nullptr, 3), -1);
  EXPECT_EQ(std::vector<std::uint16_t>(out, out + 3), std::vector<std::uint16_t>(in, in + 3));
  std::uint16_t out2[3] = {7, 7, 7};
  EXPECT_EQ(phasekit_parallax_correction_with_int16_vectors_simd(in, out2, &never, field, 3), -1);
  EXPECT_EQ(std::vector<std::uint16_t>(out2, out2 + 3), std::vector<std::uint16_t>(in, in + 3));
  std::uint16_t out3[3] = {7, 7, 7};
  EXPECT_EQ(phasekit_parallax_correction_with_int16_vectors_simd(in, out3, nullptr, field, 3), -1);
  EXPECT_EQ(std::vector<std::uint16_t>(out3, out3 + 3), std::vector<std::uint16_t>(in, in + 3));
}

}  // namespace
