#pragma once

#include <vector>

#include "camera_geometry/camera_types.h"
#include "camera_geometry/inverse_distortion_table.h"

namespace ts::camera_geometry {

// The unit viewing ray (x, depth, y) of every pixel of the camera, row-major
// (index u + width * v), corrected for its radial distortion. A ray that
// cannot be computed (zero focal length, non-finite values) is (0, 0, 0).
std::vector<point3> build_ray_table(const camera_parameters& camera,
                                    table_search search = table_search::bisection);

}  // namespace ts::camera_geometry
