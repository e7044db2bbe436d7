/*
 * Turns each pixel's undistorted direction at depth 1 into a unit ray, using the first camera's
 * inverse-distortion table.
 */
#include <cmath>
#include <memory>

#include "camera_geometry/brown_radial_distortion_model.h"
#include "camera_geometry/ray_table.h"

namespace ts::camera_geometry {

std::vector<point3> build_ray_table(const camera_parameters& camera, table_search search) {
  if (camera.width <= 0 || camera.height <= 0) return {};
  // On the heap because the model holds two tables of about 86 KB each.
  const auto model = std::make_unique<brown_radial_distortion_model>(camera);
  const inverse_distortion_table& table = model->first_table();
  std::vector<point3> rays(static_cast<std::size_t>(camera.width) * static_cast<std::size_t>(camera.height));
  // The vector starts as zero points, so this return and the non-finite rays skipped below both
  // leave (0, 0, 0).
  if (!usable_focal_lengths(camera)) return rays;
  for (std::int32_t v = 0; v < camera.height; ++v) {
    const float yn = (camera.cy - static_cast<float>(v)) / camera.fy;
    for (std::int32_t u = 0; u < camera.width; ++u) {
      const float xn = (static_cast<float>(u) - camera.cx) / camera.fx;
      // A radius that no pair of entries brackets takes the last factor, entry 8599.
      const float s = table[table.bracket(xn * xn + yn * yn, search)].inverse_factor;
      const float sx = s * xn, sy = s * yn;
      const float n = std::sqrt(sy * sy + 1.0f + sx * sx);
      const point3 ray{sx / n, 1.0f / n, sy / n};
      if (std::isfinite(ray.x) && std::isfinite(ray.depth) && std::isfinite(ray.y))
        rays[static_cast<std::size_t>(u) + static_cast<std::size_t>(camera.width) * v] = ray;
    }
  }
  return rays;
}

}  // namespace ts::camera_geometry
