/*
 * Checks the lens functions against a forward model written out in distort(). An estimated
 * projection is distorted again and must return to its pixel, and the fisheye remap must equal the
 * forward model directly. The vector fields are computed from an estimate and compared with unit
 * directions worked out in double. The last tests fix what a refused call leaves behind: unusable
 * lens values zero the output, while bad sizes, missing intrinsics and bad ranges leave it as it
 * was.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "phasekit.h"
#include "test_modes.h"

namespace tessera::phasekit::test {
namespace {

std::size_t pixels(const test_lens& lens) { return static_cast<std::size_t>(lens.width) * lens.height; }

// The forward model of phasekit.h: undistorted (x, y down) to pixel.
void distort(const test_lens& lens, double x, double y, double& u, double& v) {
  const phasekit_intrinsics_t& k = lens.intrinsics;
  double xd, yd;
  if (lens.fisheye) {
    // The fisheye model distorts the angle from the axis, atan(r), rather than the radius, and
    // then moves the point along its own direction to the new radius.
    const double r = std::hypot(x, y), theta = std::atan(r), t2 = theta * theta;
    const double theta_d = theta * (1 + t2 * (k.k1 + t2 * (k.k2 + t2 * (k.k3 + t2 * k.k4))));
    // At the centre r is 0 and the division would give NaN, so the point stays on the axis.
    xd = r > 0 ? x * theta_d / r : 0.0;
    yd = r > 0 ? y * theta_d / r : 0.0;
  } else {
    // Here k4 and k5 are the tangential coefficients, whereas the fisheye branch uses k4 as its
    // fourth radial one and does not read k5.
    const double r2 = x * x + y * y, d = 1 + r2 * (k.k1 + r2 * (k.k2 + r2 * k.k3));
    xd = x * d + 2 * k.k4 * x * y + k.k5 * (r2 + 2 * x * x);
    yd = y * d + k.k4 * (r2 + 2 * y * y) + 2 * k.k5 * x * y;
  }
  u = xd * k.fx + k.cx;
  v = yd * k.fy + k.cy;
}

std::vector<float> estimate(const test_lens& lens, int expected_result = 0) {
  // Two floats, x then y, for each pixel. The fill of 99 makes entries the function does not write
  // stand out, also when a refusal is expected to zero them.
  std::vector<float> projection(2 * pixels(lens), 99.0f);
  const auto function = lens.fisheye ? phasekit_radial_to_cartesian_projection_estimate_fisheye_scalar
                                     : phasekit_radial_to_cartesian_projection_estimate_scalar;
  EXPECT_EQ(function(projection.data(), &lens.intrinsics, lens.width, lens.height), expected_result);
  return projection;
}

TEST(ProjectionEstimate, RedistortingReturnsThePixel) {
  for (const test_lens& lens : {lens_640(), lens_tangential(), lens_fisheye()}) {
    const std::vector<float> p = estimate(lens);
    for (int v = 0; v < lens.height; ++v) {
      for (int u = 0; u < lens.width; ++u) {
        const std::size_t k = static_cast<std::size_t>(v) * lens.width + u;
        double pu, pv;
        distort(lens, p[2 * k], -p[2 * k + 1], pu, pv);  // the estimate has y up
        // The tolerance is a thousandth of a pixel, measured after distortion and scaling by the
        // focal length.
        ASSERT_NEAR(pu, u, 1e-3) << "fisheye " << lens.fisheye << " at " << u << "," << v;
        ASSERT_NEAR(pv, v, 1e-3) << "fisheye " << lens.fisheye << " at " << u << "," << v;
      }
    }
  }
}

TEST(ProjectionEstimate, ZeroDistortionIsThePinholeDivision) {
  const test_lens lens = lens_320();
  const std::vector<float> p = estimate(lens);
  for (int v : {0, 119, 239})
    for (int u : {0, 160, 319}) {
      const std::size_t k = static_cast<std::size_t>(v) * lens.width + u;
      // With the centre at 159.5, 119.5 and a focal length of 238, pixel (0, 0) gives x = -159.5 /
      // 238 = -0.670 and y = 119.5 / 238 = 0.502, positive because y points up.
      EXPECT_FLOAT_EQ(p[2 * k], (u - 159.5f) / 238.0f);
      EXPECT_FLOAT_EQ(p[2 * k + 1], (119.5f - v) / 238.0f);
    }
}

TEST(FisheyeRemap, HoldsTheFisheyeCoordinatesOfEachRectifiedPixel) {
  const test_lens lens = lens_fisheye();
  std::vector<float> remap(2 * pixels(lens));
  ASSERT_EQ(phasekit_radial_to_cartesian_projection_fisheye_scalar(remap.data(), &lens.intrinsics, lens.width,
                                                                  lens.height),
            0);
  const phasekit_intrinsics_t& k = lens.intrinsics;
  for (int v : {0, 100, 239, 479})
    for (int u : {0, 200, 319, 639}) {
      const std::size_t i = static_cast<std::size_t>(v) * lens.width + u;
      // The remap goes from rectified to fisheye coordinates, so the model is applied forwards
      // with nothing to invert, and y keeps pointing down on both sides.
      const double a = (u - k.cx) / k.fx, b = (v - k.cy) / k.fy;  // rectified pinhole, y down
      double fu, fv;
      distort(lens, a, b, fu, fv);
      // The remap holds normalised coordinates; focal length and centre turn them into pixels
      // before comparing.
      EXPECT_NEAR(remap[2 * i] * k.fx + k.cx, fu, 1e-3);
      EXPECT_NEAR(remap[2 * i + 1] * k.fy + k.cy, fv, 1e-3);
    }
}

TEST(VectorFields, UnitDirectionsScaledByTheRange) {
  const test_lens lens = lens_640();
  const std::size_t n = pixels(lens);
  const std::vector<float> p = estimate(lens);
  const float range = 2.449f;
  std::vector<float> ff(3 * n);
  std::vector<std::int16_t> fi(3 * n);
  ASSERT_EQ(phasekit_radial_to_cartesian_vector_field_float_scalar(p.data(), ff.data(), range, n), 0);
  ASSERT_EQ(phasekit_radial_to_cartesian_vector_field_int16_scalar(p.data(), fi.data(), range, n), 0);
  // The stride of 97 is no divisor of the row length, so the samples move through the columns from
  // row to row.
  for (std::size_t k = 0; k < n; k += 97) {
    // The float field holds the direction times range / 32768; this factor undoes it and must
    // leave a vector of length 1.
    const double scale = 32768.0 / range;
    const double x = ff[k] * scale, y = ff[n + k] * scale, z = ff[2 * n + k] * scale;
    ASSERT_NEAR(std::sqrt(x * x + y * y + z * z), 1.0, 1e-6);
    const double norm = std::sqrt(double(p[2 * k]) * p[2 * k] + double(p[2 * k + 1]) * p[2 * k + 1] + 1.0);
    // The int16 field is in millimetres, so a range of 2.449 m scales the unit direction by 2449.
    // One unit of slack covers the rounding.
    EXPECT_NEAR(fi[k], std::nearbyint(p[2 * k] / norm * 2449.0), 1.0);
    EXPECT_NEAR(fi[n + k], std::nearbyint(p[2 * k + 1] / norm * 2449.0), 1.0);
    EXPECT_NEAR(fi[2 * n + k], std::nearbyint(1.0 / norm * 2449.0), 1.0);
    EXPECT_GT(fi[2 * n + k], 0);
  }
}

// A calibration without intrinsics has zero focal lengths: every pixel gets
// the on-axis projection instead of a NaN field, and the call says -1.
TEST(Refused, UnusableLensGivesOnAxisZerosAndMinusOne) {
  // Zero cannot be divided by, and NaN would slip through a plain comparison with zero.
  for (float bad : {0.0f, std::numeric_limits<float>::quiet_NaN()}) {
    test_lens lens = lens_320();
    lens.intrinsics.fx = bad;
    for (bool fisheye : {false, true}) {
      lens.fisheye = fisheye;
      EXPECT_EQ(estimate(lens, -1), std::vector<float>(2 * pixels(lens), 0.0f));
    }
    std::vector<float> remap(2 * pixels(lens), 5.0f);
    EXPECT_EQ(phasekit_radial_to_cartesian_projection_fisheye_scalar(remap.data(), &lens.intrinsics, lens.width,
                                                                    lens.height),
              -1);
    EXPECT_EQ(remap, std::vector<float>(2 * pixels(lens), 0.0f));
  }
  test_lens lens = lens_320();
  // The focal lengths are good here, so the refusal must come from the distortion coefficient
  // alone.
  lens.intrinsics.k2 = std::numeric_limits<float>::infinity();
  EXPECT_EQ(estimate(lens, -1), std::vector<float>(2 * pixels(lens), 0.0f));
}

TEST(Refused, SizesAndRangesWriteNothing) {
  const test_lens lens = lens_320();
  // Sixteen floats are more than any call below could fill: a 2 x 2 projection takes 8 and a field
  // of four directions 12.
  std::vector<float> out(16, 3.0f);
  EXPECT_EQ(phasekit_radial_to_cartesian_projection_estimate_scalar(out.data(), &lens.intrinsics, 0, 2), -1);
  EXPECT_EQ(phasekit_radial_to_cartesian_projection_estimate_fisheye_scalar(out.data(), nullptr, 2, 2), -1);
  EXPECT_EQ(phasekit_radial_to_cartesian_projection_fisheye_scalar(out.data(), &lens.intrinsics, 2, -2), -1);
  const std::vector<float> projection(8, 0.1f);
  std::vector<std::int16_t> field(12, 4);
  for (float range : {0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
    EXPECT_EQ(phasekit_radial_to_cartesian_vector_field_int16_scalar(projection.data(), field.data(), range, 4), -1);
    EXPECT_EQ(phasekit_radial_to_cartesian_vector_field_float_scalar(projection.data(), out.data(), range, 4), -1);
  }
  // Checked once after all the calls, so a write by any of them would show.
  EXPECT_EQ(out, std::vector<float>(16, 3.0f));
  EXPECT_EQ(field, std::vector<std::int16_t>(12, 4));
}

}  // namespace
}  // namespace tessera::phasekit::test
