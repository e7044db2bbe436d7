// Unit viewing directions of each pixel, scaled for the depth conversions.

#include <algorithm>
#include <cmath>

#include "configure_tables.h"

namespace tessera::phasekit {
namespace {

bool usable_range(float range_m) { return std::isfinite(range_m) && range_m > 0.0f; }

// Calls put(k, plane, value) with the unit direction of each projection.
template <typename Put>
void for_each_direction(const float* projection, std::size_t n, Put put) {
  for (std::size_t k = 0; k < n; ++k) {
    double x = projection[2 * k], y = projection[2 * k + 1];
    if (!std::isfinite(x) || !std::isfinite(y)) x = y = 0.0;  // on-axis rather than a NaN field
    const double inverse_norm = 1.0 / std::sqrt(x * x + y * y + 1.0);
    put(k, 0, x * inverse_norm);
    put(k, 1, y * inverse_norm);
    put(k, 2, inverse_norm);
  }
}

}  // namespace

bool vector_field_int16(const float* projection, std::int16_t* field, float range_m, std::size_t n) {
  if (!usable_range(range_m)) return false;
  const double millimetres = static_cast<double>(range_m) * 1000.0;
  for_each_direction(projection, n, [&](std::size_t k, std::size_t plane, double d) {
    field[plane * n + k] = static_cast<std::int16_t>(std::nearbyint(std::clamp(d * millimetres, -32767.0, 32767.0)));
  });
  return true;
}

bool vector_field_float(const float* projection, float* field, float range_m, std::size_t n) {
  if (!usable_range(range_m)) return false;
  const double metres_per_phase = static_cast<double>(range_m) / 32768.0;
  for_each_direction(projection, n, [&](std::size_t k, std::size_t plane, double d) {
    field[plane * n + k] = static_cast<float>(d * metres_per_phase);
  });
  return true;
}

}  // namespace tessera::phasekit
