/*
 * Casts one ray per pixel centre, and a grid of further rays when supersampling, and records the
 * exact distance, incidence and reflectivity of the nearest surface. compute_geometry validates
 * the sensor and calls trace, which runs both intersect overloads against one shared hit that
 * shrinks as nearer surfaces are found. The result depends on no microframe, so one geometry can
 * serve several calls of sample_microframe.
 */
#include "sim/scene/geometry_pass.h"

#include <algorithm>
#include <limits>

#include "vec3_math.h"

namespace sim::scene {
namespace {

// The ray starts at the camera and has unit length, so t is the distance in metres. Infinity means
// nothing was hit yet.
struct hit {
  double t = std::numeric_limits<double>::infinity();
  double cos_incidence = 0.0;
  double reflectivity = 0.0;
};

void intersect(const plane& p, const vec3& ray, hit& nearest) {
  const double n = length(p.normal);
  const double denominator = dot(ray, p.normal);
  // Scaling the threshold by the normal's length makes the parallel test independent of that
  // length.
  if (n == 0.0 || std::fabs(denominator) < 1e-12 * n) return;
  const double t = dot(p.point, p.normal) / denominator;
  if (t > 1e-9 && t < nearest.t) nearest = {t, std::fabs(denominator) / n, p.reflectivity};
}

void intersect(const box& b, const vec3& ray, hit& nearest) {
  const double lo[3] = {std::min(b.corner_a.x, b.corner_b.x), std::min(b.corner_a.y, b.corner_b.y),
                        std::min(b.corner_a.z, b.corner_b.z)};
  const double hi[3] = {std::max(b.corner_a.x, b.corner_b.x), std::max(b.corner_a.y, b.corner_b.y),
                        std::max(b.corner_a.z, b.corner_b.z)};
  const double d[3] = {ray.x, ray.y, ray.z};
  double t_near = -std::numeric_limits<double>::infinity(), t_far = std::numeric_limits<double>::infinity();
  int face_axis = -1;
  for (int axis = 0; axis < 3; ++axis) {
    if (d[axis] == 0.0) {
      if (lo[axis] > 0.0 || hi[axis] < 0.0) return;  // the ray runs outside this slab
      continue;
    }
    const double t1 = lo[axis] / d[axis], t2 = hi[axis] / d[axis];
    // The slab entered last decides which face is hit. For a box from z = 1.0 to 1.2 and the ray
    // (0, 0, 1), x and y are skipped and t_near becomes 1.0 on axis 2.
    if (std::min(t1, t2) > t_near) {
      t_near = std::min(t1, t2);
      face_axis = axis;
    }
    t_far = std::min(t_far, std::max(t1, t2));
  }
  // A camera inside the box sees nothing of it.
  if (face_axis < 0 || t_near > t_far || t_near <= 1e-9 || t_near >= nearest.t) return;
  nearest = {t_near, std::fabs(d[face_axis]), b.reflectivity};
}

pixel_truth trace(const scene& s, const sensor_setup& sensor, double u, double v) {
  vec3 ray;
  if (!viewing_ray(sensor, u, v, ray)) return {};
  hit nearest;
  for (const plane& p : s.planes) intersect(p, ray, nearest);
  for (const box& b : s.boxes) intersect(b, ray, nearest);
  if (!std::isfinite(nearest.t)) return {};
  const vec3 point = nearest.t * ray;
  const vec3 emitter = s.emitter.value_or(vec3{});
  pixel_truth truth;
  truth.hit = true;
  truth.radial_mm = nearest.t * 1000.0;
  truth.x_mm = point.x * 1000.0;
  truth.y_mm = point.y * 1000.0;
  truth.z_mm = point.z * 1000.0;
  // Half the path from emitter to surface to sensor; without an emitter offset it equals the
  // radial distance.
  truth.measured_mm = (nearest.t + length(point - emitter)) / 2.0 * 1000.0;
  truth.cos_incidence = nearest.cos_incidence;
  truth.reflectivity = nearest.reflectivity;
  return truth;
}

}  // namespace

scene_geometry compute_geometry(const scene& s, const sensor_setup& sensor) {
  check_sensor(sensor);
  scene_geometry g;
  g.width = sensor.width;
  g.height = sensor.height;
  g.supersampling = sensor.supersampling;
  const std::size_t n = static_cast<std::size_t>(sensor.width) * static_cast<std::size_t>(sensor.height);
  g.pixels.reserve(n);
  const int ss = sensor.supersampling;
  if (ss > 1) g.subsamples.reserve(n * static_cast<std::size_t>(ss * ss));
  for (int y = 0; y < sensor.height; ++y) {
    for (int x = 0; x < sensor.width; ++x) {
      g.pixels.push_back(trace(s, sensor, x, y));
      // Sub-samples are centred in equal cells: four per side lie at -0.375, -0.125, 0.125 and
      // 0.375 from the pixel centre.
      for (int j = 0; ss > 1 && j < ss; ++j)
        for (int i = 0; i < ss; ++i)
          g.subsamples.push_back(trace(s, sensor, x + (i + 0.5) / ss - 0.5, y + (j + 0.5) / ss - 0.5));
    }
  }
  return g;
}

}  // namespace sim::scene
