/*
 * Two helpers for the camera formulas: a check to make before dividing by a focal length, and the
 * distortion factor.
 */
#include <cmath>

#include "camera_geometry/camera_types.h"

namespace ts::camera_geometry {

bool usable_focal_lengths(const camera_parameters& camera) {
  return std::isfinite(camera.fx) && std::isfinite(camera.fy) && camera.fx != 0.0f && camera.fy != 0.0f;
}

float radial_factor(const camera_parameters& c, float r2) {
  return (((c.k3 * r2 + c.k2) * r2 + c.k1) * r2 + 1.0f) / (c.k4 * r2 + 1.0f);
}

}  // namespace ts::camera_geometry
