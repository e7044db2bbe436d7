// The scene's own lens model: the forward distortions of phasekit.h in double
// precision, inverted per image position by Newton's method (pinhole) or
// bisection on the angle (fisheye).

#include <cmath>
#include <numbers>

#include "sim/scene/geometry_pass.h"
#include "vec3_math.h"

namespace sim::scene {
namespace {

struct coefficients {
  double k1, k2, k3, k4, k5;
};

bool undistort_pinhole(const coefficients& k, double xd, double yd, double& x, double& y) {
  x = xd;
  y = yd;
  for (int step = 0; step < 60; ++step) {
    const double r2 = x * x + y * y;
    const double d = 1.0 + r2 * (k.k1 + r2 * (k.k2 + r2 * k.k3));
    const double slope = k.k1 + r2 * (2.0 * k.k2 + 3.0 * r2 * k.k3);  // dD/d(r2)
    const double fx = x * d + 2.0 * k.k4 * x * y + k.k5 * (r2 + 2.0 * x * x) - xd;
    const double fy = y * d + k.k4 * (r2 + 2.0 * y * y) + 2.0 * k.k5 * x * y - yd;
    const double jxx = d + 2.0 * x * x * slope + 2.0 * k.k4 * y + 6.0 * k.k5 * x;
    const double jxy = 2.0 * x * y * slope + 2.0 * k.k4 * x + 2.0 * k.k5 * y;
    const double jyy = d + 2.0 * y * y * slope + 6.0 * k.k4 * y + 2.0 * k.k5 * x;
    const double det = jxx * jyy - jxy * jxy;
    if (!std::isfinite(det) || det == 0.0) return false;
    const double dx = (fx * jyy - fy * jxy) / det, dy = (fy * jxx - fx * jxy) / det;
    x -= dx;
    y -= dy;
    if (std::fabs(dx) < 1e-15 && std::fabs(dy) < 1e-15) break;
  }
  return std::isfinite(x) && std::isfinite(y);
}

double fisheye_angle(const coefficients& k, double theta) {
  const double t2 = theta * theta;
  return theta * (1.0 + t2 * (k.k1 + t2 * (k.k2 + t2 * (k.k3 + t2 * k.k4))));
}

// The angle off the axis whose distorted angle is theta_d, within 89.9
// degrees, by bisection: the distortion must rise over that span.
bool undistort_fisheye(const coefficients& k, double theta_d, double& theta) {
  double lo = 0.0, hi = 89.9 * std::numbers::pi / 180.0;
  if (!(fisheye_angle(k, hi) >= theta_d)) return false;
  for (int i = 0; i < 200 && hi - lo > 1e-16; ++i) {
    const double mid = 0.5 * (lo + hi);
    (fisheye_angle(k, mid) < theta_d ? lo : hi) = mid;
  }
  theta = 0.5 * (lo + hi);
  return true;
}

}  // namespace

bool viewing_ray(const sensor_setup& sensor, double u, double v, vec3& ray) {
  const phasekit_intrinsics_t& in = sensor.intrinsics;
  const coefficients k{in.k1, in.k2, in.k3, in.k4, in.k5};
  const double xd = (u - in.cx) / in.fx, yd = (v - in.cy) / in.fy;  // y down
  if (sensor.fisheye) {
    const double theta_d = std::hypot(xd, yd);
    double theta = 0.0;
    if (theta_d > 0.0 && !undistort_fisheye(k, theta_d, theta)) return false;
    const double s = theta_d > 0.0 ? std::sin(theta) / theta_d : 0.0;
    ray = {xd * s, -yd * s, std::cos(theta)};
    return true;
  }
  double x = 0.0, y = 0.0;
  if (!undistort_pinhole(k, xd, yd, x, y)) return false;
  const vec3 direction{x, -y, 1.0};
  ray = (1.0 / length(direction)) * direction;
  return true;
}

}  // namespace sim::scene
