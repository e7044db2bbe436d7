/*
 * Checks the geometry from the bottom up: first the inverse-distortion table and its two searches,
 * then projection and unprojection, the rigid transform, and the ray table built on them. Most
 * cases start from one reference lens and change its coefficients, centre or focal lengths.
 * Expected values come from closed pinhole formulas, from a round trip, or from comparing the fast
 * search with the plain scan.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include "camera_geometry/brown_radial_distortion_model.h"
#include "camera_geometry/ray_table.h"
#include "reference_camera.h"

namespace ts::camera_geometry {
namespace {

camera_parameters lens_640() { return test::reference_camera(); }

// Replaces k1 and k2 only; the tests that expect a pure pinhole from (0, 0) rely on k3 and k4
// being zero in the reference camera.
camera_parameters lens_640(float k1, float k2) {
  camera_parameters c = lens_640();
  c.k1 = k1;
  c.k2 = k2;
  return c;
}

std::unique_ptr<inverse_distortion_table> table_for(const camera_parameters& c) {
  auto table = std::make_unique<inverse_distortion_table>();
  // The build has to come before any bracket call: with a prefix length still at 0, the bisection
  // path would index entry increasing_prefix_ - 1 out of range.
  build_inverse_distortion_table(c, *table);
  return table;
}

TEST(InverseDistortionTable, ZeroDistortionHoldsUnitFactorsAndPlainRadii) {
  const auto table = table_for(lens_640(0.0f, 0.0f));
  for (std::size_t i : {std::size_t{0}, std::size_t{1}, std::size_t{4300}, std::size_t{8599}}) {
    EXPECT_EQ((*table)[i].inverse_factor, 1.0f);
    // Exact equality holds because the expression multiplies and divides in the same order as the
    // builder; regrouping either one could change the last bit.
    EXPECT_EQ((*table)[i].distorted_r2, static_cast<float>(i) * 13.9282f / 8600.0f);
  }
}

TEST(InverseDistortionTable, BracketEdgeCases) {
  const auto table = table_for(lens_640());
  EXPECT_EQ(table->bracket(0.0f), 0u);
  EXPECT_EQ(table->bracket(-1.0f), 0u);
  EXPECT_EQ(table->bracket(1e6f), 8599u);
  // Every comparison with NaN is false, so it passes the negative check and the prefix test and
  // runs through the scan to the fallback index.
  EXPECT_EQ(table->bracket(std::numeric_limits<float>::quiet_NaN()), 8599u);
  EXPECT_EQ(table->bracket(std::numeric_limits<float>::infinity()), 8599u);
}

// Strong barrel distortion makes the distorted radius turn back and rise
// again, so several entries bracket some radii: both searches must pick the
// first one. A steep pincushion stretches the span so far that most entries
// share the first of its equal parts.
TEST(InverseDistortionTable, BisectionMatchesLinearSearch) {
  // With k1 = -0.3 and the other coefficients zero, the distorted squared radius peaks at about
  // 0.494 where r2 = 1.11, falls to 0 at r2 = 3.33 and then rises again.
  for (const camera_parameters& c : {lens_640(), lens_640(-0.3f, 0.0f), lens_640(-0.3f, 0.03f), lens_640(0.2f, 0.0f),
                                     lens_640(0.0f, 50.0f)}) {
    const auto table = table_for(c);
    for (std::size_t i = 0; i < inverse_distortion_table::size; i += 7) {
      const float at = (*table)[i].distorted_r2;
      // An entry's exact radius and its neighbouring floats probe the bracket's edges, inclusive
      // below and exclusive above, where an off-by-one in either search would show.
      for (float s : {at, std::nextafter(at, 0.0f), std::nextafter(at, 1e9f), at * 1.0001f + 1e-4f})
        ASSERT_EQ(table->bracket(s, table_search::bisection), table->bracket(s, table_search::linear))
            << "k1 " << c.k1 << " s " << s;
    }
  }
}

TEST(Unprojection, PinholeCases) {
  const camera_parameters c = lens_640(0.0f, 0.0f);
  const auto table = table_for(c);
  // One focal length right of the centre the normalised x is 1, so x comes out equal to the depth.
  const point3 p = unproject_with_table({c.cx + c.fx, c.cy}, 1000.0f, c, *table);
  EXPECT_FLOAT_EQ(p.x, 1000.0f);
  EXPECT_FLOAT_EQ(p.depth, 1000.0f);
  EXPECT_FLOAT_EQ(p.y, 0.0f);
  const point3 centre = unproject_with_table({c.cx, c.cy}, 750.0f, c, *table);
  EXPECT_EQ(centre.x, 0.0f);
  EXPECT_EQ(centre.depth, 750.0f);
  EXPECT_EQ(centre.y, 0.0f);
}

TEST(Projection, OnAxisPointHitsThePrincipalPoint) {
  const brown_radial_distortion_model model(lens_640());
  // On the axis the squared radius is 0 and the radial factor 1, so the centre comes back exactly,
  // whatever the distortion.
  const image_point px = model.project_first({0.0f, 1234.0f, 0.0f});
  EXPECT_EQ(px.u, 319.5f);
  EXPECT_EQ(px.v, 239.5f);
}

// The lookup takes the bracketing entry without interpolating, so a round
// trip may land anywhere between what entry k and entry k+1 give.
TEST(Projection, ProjectOfUnprojectStaysWithinOneTableStep) {
  const camera_parameters c = lens_640();
  const brown_radial_distortion_model model(c);
  const inverse_distortion_table& table = model.first_table();
  for (float v = 0.0f; v < 480.0f; v += 37.0f) {
    for (float u = 0.0f; u < 640.0f; u += 41.0f) {
      const point3 p = model.unproject_first({u, v}, 1500.0f);
      const image_point back = model.project_first(p);
      const float xd = (u - c.cx) / c.fx, yd = (c.cy - v) / c.fy;
      const std::size_t k = table.bracket(yd * yd + xd * xd);
      // Scaling x and y by this ratio moves p to where entry k + 1 would have put it; the image
      // distance between the two projections is the allowed error, plus 1e-3 for rounding. Reading
      // entry k + 1 needs k below 8599, so the pixels must stay within the table's reach.
      const float step = table[k + 1].inverse_factor / table[k].inverse_factor;
      const image_point next = model.project_first({p.x * step, p.depth, p.y * step});
      const float tolerance = std::hypot(next.u - back.u, next.v - back.v) + 1e-3f;
      EXPECT_LE(std::hypot(back.u - u, back.v - v), tolerance) << u << "," << v;
    }
  }
}

TEST(RigidTransform, InverseUndoesForwardForARotationWithTranslation) {
  const float a = 0.3f, b = -0.2f;
  rigid_transform t;
  // Rotation about the vertical axis by a, then about the horizontal by b.
  const float ca = std::cos(a), sa = std::sin(a), cb = std::cos(b), sb = std::sin(b);
  // Row-major, with unit rows at right angles to each other, which inverse_transform needs since
  // it multiplies by the transpose.
  const float r[9] = {ca, 0.0f, sa, sa * sb, cb, -ca * sb, -sa * cb, sb, ca * cb};
  std::copy(r, r + 9, t.r);
  t.t[0] = 12.0f;
  t.t[1] = -4.0f;
  t.t[2] = 30.0f;
  const brown_radial_distortion_model model(lens_640(), lens_640(), t);
  for (const point3& p : {point3{100.0f, 900.0f, -50.0f}, point3{-300.0f, 2500.0f, 420.0f}, point3{}}) {
    const point3 back = model.inverse_transform(model.to_second(p));
    // Floats near 2500 are about 0.00024 apart, so 1e-3 leaves roughly four steps for rounding.
    EXPECT_NEAR(back.x, p.x, 1e-3f);
    EXPECT_NEAR(back.depth, p.depth, 1e-3f);
    EXPECT_NEAR(back.y, p.y, 1e-3f);
  }
}

TEST(RigidTransform, ZeroTransformGivesNegativeZeroY) {
  // The default transform is all zeros, not the identity, so every product below is zero whatever
  // the input.
  const brown_radial_distortion_model model(lens_640());
  const point3 q = model.inverse_transform({5.0f, 7.0f, 9.0f});
  EXPECT_EQ(q.x, 0.0f);
  EXPECT_EQ(q.depth, 0.0f);
  EXPECT_EQ(q.y, 0.0f);
  // EXPECT_EQ treats -0 and 0 as equal, so only the sign bit shows the final negation of y.
  EXPECT_TRUE(std::signbit(q.y));
}

TEST(RayTable, CentreRayAndPinholeRays) {
  camera_parameters c = lens_640(0.0f, 0.0f);
  // A whole-number centre puts pixel (320, 240) exactly on the axis; at 319.5 and 239.5 no pixel
  // would have the ray (0, 1, 0).
  c.cx = 320.0f;
  c.cy = 240.0f;
  const std::vector<point3> rays = build_ray_table(c);
  ASSERT_EQ(rays.size(), 640u * 480u);
  const point3 centre = rays[320 + 640 * 240];
  EXPECT_EQ(centre.x, 0.0f);
  EXPECT_EQ(centre.depth, 1.0f);
  EXPECT_EQ(centre.y, 0.0f);
  for (int v : {0, 100, 479}) {
    for (int u : {0, 333, 639}) {
      const double x = (u - 320.0) / 476.0, y = (240.0 - v) / 476.0, n = std::sqrt(x * x + 1.0 + y * y);
      const point3 r = rays[u + 640 * v];
      EXPECT_NEAR(r.x, x / n, 1e-6);
      EXPECT_NEAR(r.depth, 1.0 / n, 1e-6);
      EXPECT_NEAR(r.y, y / n, 1e-6);
    }
  }
}

TEST(RayTable, BisectionAndLinearBuildTheSameTable) {
  // With k3 and k4 zero, this lens turns back at r2 = 1.47 and rises again from 4.53, so distorted
  // squared radii between about 0.30 and 0.57 have three brackets, and a search that picked
  // another one would change the rays.
  const camera_parameters c = lens_640(-0.3f, 0.03f);
  const auto fast = build_ray_table(c, table_search::bisection);
  const auto plain = build_ray_table(c, table_search::linear);
  ASSERT_EQ(fast.size(), plain.size());
  for (std::size_t i = 0; i < fast.size(); ++i) {
    ASSERT_EQ(fast[i].x, plain[i].x);
    ASSERT_EQ(fast[i].y, plain[i].y);
  }
}

// A calibration without intrinsics leaves the focal lengths at zero: the
// engine must get zero rays and points, never inf or NaN.
TEST(RayTable, UnusableFocalLengthGivesZerosNeverNaN) {
  for (float f : {0.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
    camera_parameters c = lens_640();
    c.fx = c.fy = f;
    // The table still has one entry per pixel here, so the loop does run; only an empty image size
    // gives an empty vector.
    for (const point3& r : build_ray_table(c)) {
      ASSERT_EQ(r.x, 0.0f);
      ASSERT_EQ(r.depth, 0.0f);
      ASSERT_EQ(r.y, 0.0f);
    }
    const brown_radial_distortion_model model(c);
    const point3 p = model.unproject_first({10.0f, 20.0f}, 1000.0f);
    EXPECT_EQ(p.x, 0.0f);
    // The depth is zero too, not the 1000 passed in, because the whole point is replaced.
    EXPECT_EQ(p.depth, 0.0f);
    EXPECT_EQ(p.y, 0.0f);
  }
  camera_parameters empty = lens_640();
  empty.width = 0;
  EXPECT_TRUE(build_ray_table(empty).empty());
}

}  // namespace
}  // namespace ts::camera_geometry
