#pragma once

#include "camera_geometry/abstract_model.h"
#include "camera_geometry/inverse_distortion_table.h"

namespace ts::camera_geometry {

// Two cameras with Brown radial distortion and a rigid transform between
// them. Construction builds both inverse-distortion tables; large, so the
// model is best kept on the heap.
class brown_radial_distortion_model final : public abstract_model {
 public:
  explicit brown_radial_distortion_model(const camera_parameters& first, const camera_parameters& second = {},
                                         const rigid_transform& transform = {});

  image_point project_first(const point3& p) const override;
  image_point project_second(const point3& p) const override;
  point3 unproject_first(const image_point& pixel, float depth) const override;
  point3 unproject_second(const image_point& pixel, float depth) const override;
  point3 to_second(const point3& p) const override;
  point3 inverse_transform(const point3& q) const override;

  const inverse_distortion_table& first_table() const { return first_table_; }

 private:
  camera_parameters first_;
  camera_parameters second_;
  rigid_transform transform_;
  inverse_distortion_table first_table_;
  inverse_distortion_table second_table_;
};

// The pixel of point p in a camera: u = cx + fx D x / depth,
// v = cy - fy D y / depth.
image_point project(const camera_parameters& camera, const point3& p);

}  // namespace ts::camera_geometry
