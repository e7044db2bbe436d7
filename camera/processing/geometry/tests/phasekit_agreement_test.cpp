// phasekit's viewing directions and the geometry's ray table come from two
// different inversions of the same radial model; they must agree.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "camera_geometry/brown_radial_distortion_model.h"
#include "camera_geometry/ray_table.h"
#include "phasekit.h"
#include "reference_camera.h"

namespace ts::camera_geometry {
namespace {

// Builds unit viewing directions for one reference lens by two routes and compares them on a
// sparse grid of pixels. One route runs phasekit's radial projection and turns it into a vector
// field; the other reads the ray table. Both start from the same intrinsics, and the projection
// has to be filled before the field computed from it.
TEST(PhasekitAgreement, DirectionsMatchTheRayTableWithinOneTableStep) {
  const auto lens = tessera::phasekit::test::lens_640();
  const int w = lens.width, h = lens.height;
  const float range = 2.449f;
  const phasekit_intrinsics_t& in = lens.intrinsics;
  const camera_parameters c = test::camera_of(lens);

  std::vector<float> projection(2 * w * h), field(3 * w * h);
  ASSERT_EQ(phasekit_radial_to_cartesian_projection_estimate_scalar(projection.data(), &in, w, h), 0);
  const std::size_t n = static_cast<std::size_t>(w) * h;
  ASSERT_EQ(phasekit_radial_to_cartesian_vector_field_float_scalar(projection.data(), field.data(), range, n), 0);
  const std::vector<point3> rays = build_ray_table(c);
  const brown_radial_distortion_model model(c);
  const inverse_distortion_table& table = model.first_table();

  // The field holds unit components scaled by range / 32768, so this factor brings them back to
  // length one.
  const float to_unit = 32768.0f / range;
  for (int v = 0; v < h; v += 7) {
    for (int u = 0; u < w; u += 9) {
      const std::size_t k = static_cast<std::size_t>(v) * w + u;
      const float xn = (u - c.cx) / c.fx, yn = (c.cy - v) / c.fy;
      const std::size_t i = table.bracket(xn * xn + yn * yn);
      // The ray one entry further out bounds the lookup's quantisation.
      const float s1 = table[i + 1].inverse_factor;
      const float n1 = std::sqrt((s1 * yn) * (s1 * yn) + 1.0f + (s1 * xn) * (s1 * xn));
      const point3& r = rays[k];
      // The allowance follows the local table spacing: the x and y shift from the stored ray to
      // the one built with the next entry's factor, plus 1e-5. Depth gets the same allowance.
      const float tolerance = std::hypot(s1 * xn / n1 - r.x, s1 * yn / n1 - r.y) + 1e-5f;
      EXPECT_NEAR(field[k] * to_unit, r.x, tolerance) << u << "," << v;
      EXPECT_NEAR(field[n + k] * to_unit, r.y, tolerance) << u << "," << v;
      EXPECT_NEAR(field[2 * n + k] * to_unit, r.depth, tolerance) << u << "," << v;
    }
  }
}

}  // namespace
}  // namespace ts::camera_geometry
