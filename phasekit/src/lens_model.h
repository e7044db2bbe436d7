#pragma once

// The lens of an intrinsics record in double precision, with the pinhole and
// fisheye forward models of include/phasekit.h.

#include <cmath>

#include "phasekit.h"

namespace tessera::phasekit {

struct lens_model {
  double fx, fy, cx, cy, k1, k2, k3, k4, k5;

  explicit lens_model(const phasekit_intrinsics_t& in)
      : fx(in.fx), fy(in.fy), cx(in.cx), cy(in.cy), k1(in.k1), k2(in.k2), k3(in.k3), k4(in.k4), k5(in.k5) {}

  // Focal lengths non-zero and every value finite.
  bool usable() const {
    const double all[] = {fx, fy, cx, cy, k1, k2, k3, k4, k5};
    for (double v : all)
      if (!std::isfinite(v)) return false;
    return fx != 0.0 && fy != 0.0;
  }

  // Normalised coordinates (y down) of pixel column u, row v.
  double normal_x(double u) const { return (u - cx) / fx; }
  double normal_y(double v) const { return (v - cy) / fy; }

  double fisheye_distorted_angle(double theta) const {
    const double t2 = theta * theta;
    return theta * (1.0 + t2 * (k1 + t2 * (k2 + t2 * (k3 + t2 * k4))));
  }

  // Derivative of fisheye_distorted_angle.
  double fisheye_slope(double theta) const {
    const double t2 = theta * theta;
    return 1.0 + t2 * (3.0 * k1 + t2 * (5.0 * k2 + t2 * (7.0 * k3 + t2 * 9.0 * k4)));
  }
};

}  // namespace tessera::phasekit
