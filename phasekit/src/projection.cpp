// Undistorted projections of every pixel and the fisheye remap table.

#include <algorithm>
#include <cmath>
#include <numbers>

#include "lens_model.h"
#include "configure_tables.h"

namespace tessera::phasekit {
namespace {

constexpr int max_steps = 20;
constexpr double stop_move = 1e-7;
// Kept just under 90 degrees, where the tangent grows without bound; here it is about 573.
constexpr double max_theta = 89.9 * std::numbers::pi / 180.0;

struct point {
  double x, y;
};

// Inverts the lens by fixed-point iteration, starting from the distorted point. Each step
// evaluates the distortion at the current guess, then removes the tangential part (k4, k5) and
// divides by the radial factor. With all coefficients zero it settles in one step.
point pinhole_undistort(const lens_model& lens, double xd, double yd) {
  double x = xd, y = yd;
  for (int step = 0; step < max_steps; ++step) {
    const double r2 = x * x + y * y;
    const double d = 1.0 + r2 * (lens.k1 + r2 * (lens.k2 + r2 * lens.k3));
    const double dx = 2.0 * lens.k4 * x * y + lens.k5 * (r2 + 2.0 * x * x);
    const double dy = lens.k4 * (r2 + 2.0 * y * y) + 2.0 * lens.k5 * x * y;
    const double nx = (xd - dx) / d, ny = (yd - dy) / d;
    // Compared before x and y are overwritten. NaN never counts as settled, so such a pixel uses
    // all 20 steps.
    const bool settled = std::fabs(nx - x) < stop_move && std::fabs(ny - y) < stop_move;
    x = nx;
    y = ny;
    if (settled) break;
  }
  return {x, y};
}

point fisheye_undistort(const lens_model& lens, double xd, double yd) {
  const double theta_d = std::hypot(xd, yd);
  // The centre has no direction, and the scale below would divide by zero.
  if (theta_d == 0.0) return {0.0, 0.0};
  double theta = std::min(theta_d, max_theta);
  point p{xd * std::tan(theta) / theta_d, yd * std::tan(theta) / theta_d};
  for (int step = 0; step < max_steps; ++step) {
    // Newton step on distorted angle(theta) = theta_d; the clamp then keeps the tangent finite.
    theta -= (lens.fisheye_distorted_angle(theta) - theta_d) / lens.fisheye_slope(theta);
    theta = std::clamp(theta, 0.0, max_theta);
    // Only the radius changes; the direction from the centre is kept.
    const double scale = std::tan(theta) / theta_d;
    const point next{xd * scale, yd * scale};
    const bool settled = std::fabs(next.x - p.x) < stop_move && std::fabs(next.y - p.y) < stop_move;
    p = next;
    if (settled) break;
  }
  return p;
}

// Writes two floats per pixel from `solve` (x, y with y down), or zeros for
// every pixel when the lens is unusable. `flip_y` turns y up.
template <typename Solve>
bool fill_pixels(float* out, const phasekit_intrinsics_t& intrinsics, int width, int height, bool flip_y,
                 Solve solve) {
  const lens_model lens(intrinsics);
  const std::size_t n = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  if (!lens.usable()) {
    std::fill(out, out + 2 * n, 0.0f);
    return false;
  }
  for (int v = 0; v < height; ++v) {
    for (int u = 0; u < width; ++u) {
      point p = solve(lens, lens.normal_x(u), lens.normal_y(v));
      // A pixel whose solution diverged becomes zero while the rest of the image is still written
      // and the call succeeds.
      if (!std::isfinite(p.x) || !std::isfinite(p.y)) p = {0.0, 0.0};
      const std::size_t k = static_cast<std::size_t>(v) * width + u;
      out[2 * k] = static_cast<float>(p.x);
      out[2 * k + 1] = static_cast<float>(flip_y ? -p.y : p.y);
    }
  }
  return true;
}

}  // namespace

bool pinhole_projection(float* projection, const phasekit_intrinsics_t& intrinsics, int width, int height) {
  return fill_pixels(projection, intrinsics, width, height, true, pinhole_undistort);
}

bool fisheye_projection(float* projection, const phasekit_intrinsics_t& intrinsics, int width, int height) {
  // Same y-up output as the pinhole form, so both feed later steps alike.
  return fill_pixels(projection, intrinsics, width, height, true, fisheye_undistort);
}

bool fisheye_remap(float* remap, const phasekit_intrinsics_t& intrinsics, int width, int height) {
  // Runs the lens forwards, from an undistorted pixel to its distorted position, so it needs no
  // iteration. Output stays in normalised coordinates with y down.
  return fill_pixels(remap, intrinsics, width, height, false, [](const lens_model& lens, double x, double y) {
    const double r = std::hypot(x, y);
    if (r == 0.0) return point{0.0, 0.0};
    const double scale = lens.fisheye_distorted_angle(std::atan(r)) / r;
    return point{x * scale, y * scale};
  });
}

}  // namespace tessera::phasekit
