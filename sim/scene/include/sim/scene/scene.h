#pragma once

// A synthetic scene for the time-of-flight simulation: what the sensor looks
// at, in metres in the camera frame (x right, y up, z forward), and the phase
// errors the simulated sensor adds so that each calibrated correction can be
// checked against the exact error it must remove.

#include <array>
#include <optional>
#include <vector>

namespace sim::scene {

struct vec3 {
  double x = 0.0, y = 0.0, z = 0.0;
};

// An infinite plane through `point` with normal `normal` (any length).
struct plane {
  vec3 point;
  vec3 normal{0.0, 0.0, -1.0};
  double reflectivity = 1.0;  // 0..1
};

// An axis-aligned box between two opposite corners (in any order).
struct box {
  vec3 corner_a;
  vec3 corner_b;
  double reflectivity = 1.0;  // 0..1
};

// Phase errors in phasekit's layouts and phase units (32768 per turn of the
// frequency in question), applied to every modulation frequency. The
// measured phase is c(t + g + phase_offset) with t the true phase of the
// measured distance, g the gradient polynomial at the pixel and
// c(x) = x + e(x) the cyclic error on the true phase. The matching phasekit
// corrections are the indirect cyclic table of `cyclic`, the map of
// `gradient`, and an offset of -phase_offset.
struct injected_errors {
  std::optional<std::array<float, 24>> cyclic;    // a1, b1, ..., a12, b12
  std::optional<std::array<float, 21>> gradient;  // degree-5 polynomial, graded order
  double phase_offset = 0.0;
};

struct scene {
  std::vector<plane> planes;
  std::vector<box> boxes;
  double ambient = 0.0;          // ambient light level
  std::optional<vec3> emitter;   // relative to the sensor, metres (parallax)
  injected_errors errors;
};

}  // namespace sim::scene
