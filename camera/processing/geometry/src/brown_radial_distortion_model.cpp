/*
 * Maps points to pixels and back for a pair of cameras. Projection evaluates the radial factor
 * directly, while unprojection looks up its inverse in the tables the constructor fills. The
 * transform methods work on points alone and switch between y up and y down on the way.
 */
#include "camera_geometry/brown_radial_distortion_model.h"

namespace ts::camera_geometry {

image_point project(const camera_parameters& camera, const point3& p) {
  const float inverse_depth = 1.0f / p.depth;
  const float a = p.x * inverse_depth, b = p.y * inverse_depth;
  const float f = radial_factor(camera, a * a + b * b);
  // Rows grow downward while y points up, hence the minus: with cy 240, fy 476 and no distortion,
  // b = 0.5 lands on row 2.
  return {f * a * camera.fx + camera.cx, camera.cy - f * b * camera.fy};
}

brown_radial_distortion_model::brown_radial_distortion_model(const camera_parameters& first,
                                                             const camera_parameters& second,
                                                             const rigid_transform& transform)
    : first_(first), second_(second), transform_(transform) {
  build_inverse_distortion_table(first_, first_table_);
  build_inverse_distortion_table(second_, second_table_);
}

image_point brown_radial_distortion_model::project_first(const point3& p) const { return project(first_, p); }

image_point brown_radial_distortion_model::project_second(const point3& p) const { return project(second_, p); }

point3 brown_radial_distortion_model::unproject_first(const image_point& pixel, float depth) const {
  return unproject_with_table(pixel, depth, first_, first_table_);
}

point3 brown_radial_distortion_model::unproject_second(const image_point& pixel, float depth) const {
  return unproject_with_table(pixel, depth, second_, second_table_);
}

point3 brown_radial_distortion_model::to_second(const point3& p) const {
  const float* r = transform_.r;
  const float* t = transform_.t;
  // r acts on (x, y down, depth), so point3{1, 5, 2} enters as (1, -2, 5).
  const float p0 = p.x, p1 = -p.y, p2 = p.depth;
  const float x = r[0] * p0 + r[1] * p1 + r[2] * p2 + t[0];
  const float y = r[3] * p0 + r[4] * p1 + r[5] * p2 + t[1];
  const float depth = r[6] * p0 + r[7] * p1 + r[8] * p2 + t[2];
  return {x, depth, y};
}

point3 brown_radial_distortion_model::inverse_transform(const point3& q) const {
  const float* r = transform_.r;
  const float* t = transform_.t;
  const float e0 = q.x - t[0], e1 = q.y - t[1], e2 = q.depth - t[2];
  // The transpose of r undoes the rotation only while r is orthonormal; the minus on y below turns
  // it upward again.
  const float x = r[0] * e0 + r[3] * e1 + r[6] * e2;
  const float depth = r[2] * e0 + r[5] * e1 + r[8] * e2;
  const float y = -(r[1] * e0 + r[4] * e1 + r[7] * e2);
  return {x, depth, y};
}

}  // namespace ts::camera_geometry
