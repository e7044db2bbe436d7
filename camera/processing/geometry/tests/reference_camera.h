#pragma once

// The camera the geometry's tests and benchmark share: phasekit's 640 x 480
// reference test lens.

#include "camera_geometry/camera_types.h"
#include "test_modes.h"

namespace ts::camera_geometry::test {

// Size, focal lengths, centre and radial terms; phasekit's tangential terms
// have no place in the geometry's model.
inline camera_parameters camera_of(const tessera::phasekit::test::test_lens& lens) {
  camera_parameters c;
  c.width = lens.width;
  c.height = lens.height;
  c.fx = lens.intrinsics.fx;
  c.fy = lens.intrinsics.fy;
  c.cx = lens.intrinsics.cx;
  c.cy = lens.intrinsics.cy;
  c.k1 = lens.intrinsics.k1;
  c.k2 = lens.intrinsics.k2;
  c.k3 = lens.intrinsics.k3;
  return c;
}

inline camera_parameters reference_camera() { return camera_of(tessera::phasekit::test::lens_640()); }

}  // namespace ts::camera_geometry::test
