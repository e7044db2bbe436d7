#pragma once

#include "camera_geometry/camera_types.h"

namespace ts::camera_geometry {

// A camera pair: projection and unprojection for each camera and the rigid
// transform between them. Points are (x, depth, y).
class abstract_model {
 public:
  virtual image_point project_first(const point3& p) const = 0;
  virtual image_point project_second(const point3& p) const = 0;
  virtual point3 unproject_first(const image_point& pixel, float depth) const = 0;
  virtual point3 unproject_second(const image_point& pixel, float depth) const = 0;
  // First camera to second; the result has y downward.
  virtual point3 to_second(const point3& p) const = 0;
  // The inverse of to_second.
  virtual point3 inverse_transform(const point3& q) const = 0;
  virtual ~abstract_model() = default;
};

}  // namespace ts::camera_geometry
