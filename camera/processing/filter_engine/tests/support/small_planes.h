#pragma once

// Small planes for the chain tests, written as short tables of values, and
// the I/Q of a wanted depth and confidence.

#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "aligned_image.h"

namespace tessera::engine_test {

// A width x height plane holding `values` row by row.
template <typename T>
aligned_image<T> plane_of(std::uint64_t width, std::uint64_t height, std::initializer_list<T> values) {
  aligned_image<T> plane(width, height, T{});
  std::size_t k = 0;
  for (const T value : values) plane[k++] = value;
  return plane;
}

template <typename T>
aligned_image<T> plane_of(std::uint64_t width, std::uint64_t height, const std::vector<T>& values) {
  aligned_image<T> plane(width, height, T{});
  for (std::size_t k = 0; k < values.size(); ++k) plane[k] = values[k];
  return plane;
}

struct iq_value {
  float i;
  float q;
};

// The I/Q whose phase is depth_mm over range_mm and whose |I| + |Q| is
// confidence.
inline iq_value iq_of(double depth_mm, double confidence, double range_mm) {
  const double phase = 2.0 * 3.14159265358979323846 * depth_mm / range_mm;
  const double c = std::cos(phase);
  const double s = std::sin(phase);
  const double k = confidence / (std::fabs(c) + std::fabs(s));
  return {static_cast<float>(k * c), static_cast<float>(k * s)};
}

struct iq_image {
  aligned_image<float> i;
  aligned_image<float> q;
};

// Planes of one I/Q value everywhere, with `markers` (I = Q = marker) at
// the listed pixels.
inline iq_image uniform_iq(std::uint64_t width, std::uint64_t height, iq_value value) {
  return {aligned_image<float>(width, height, value.i), aligned_image<float>(width, height, value.q)};
}

}  // namespace tessera::engine_test
