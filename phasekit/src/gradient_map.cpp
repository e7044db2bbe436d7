/*
 * Evaluates a two-variable polynomial of degree five over an image and stores it as whole phase
 * units, which gradient_pixel later subtracts. A non-finite coefficient gives an all-zero map,
 * which changes no phase.
 */
#include <algorithm>
#include <cmath>

#include "configure_tables.h"

namespace tessera::phasekit {

bool finite_values(const float* values, std::size_t count) {
  return std::all_of(values, values + count, [](float v) { return std::isfinite(v); });
}

bool gradient_map(const float* coefficients, std::int16_t* map, int width, int height) {
  const std::size_t n = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  if (!finite_values(coefficients, PHASEKIT_GRADIENT_COEFFICIENTS)) {
    std::fill(map, map + n, std::int16_t{0});
    return false;
  }
  const double half_w = width / 2.0, half_h = height / 2.0;
  for (int y = 0; y < height; ++y) {
    const double v = (y - half_h) / half_h;
    for (int x = 0; x < width; ++x) {
      // Runs from -1 towards 1: at width 640, column 0 gives -1, column 320 gives 0 and column 639
      // gives 0.996875.
      const double u = (x - half_w) / half_w;
      double u_pow[6] = {1.0}, v_pow[6] = {1.0};
      for (int e = 1; e < 6; ++e) {
        u_pow[e] = u_pow[e - 1] * u;
        v_pow[e] = v_pow[e - 1] * v;
      }
      double value = 0.0;
      const float* c = coefficients;
      // Reads 21 coefficients, by rising degree and, within a degree, from pure u to pure v.
      for (int degree = 0; degree <= 5; ++degree)
        for (int j = 0; j <= degree; ++j) value += *c++ * u_pow[degree - j] * v_pow[j];
      map[static_cast<std::size_t>(y) * width + x] =
          static_cast<std::int16_t>(std::nearbyint(std::clamp(value, -32767.0, 32767.0)));
    }
  }
  return true;
}

}  // namespace tessera::phasekit
