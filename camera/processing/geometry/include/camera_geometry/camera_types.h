#pragma once

#include <cstdint>

namespace ts::camera_geometry {

// A 3-D point or ray as (x, depth, y): x right, depth along the optical
// axis, y up (y down for points in the second camera's transformed layout).
struct point3 {
  float x = 0.0f;
  float depth = 0.0f;
  float y = 0.0f;
};

// A pixel position: u along the row, v down the image.
struct image_point {
  float u = 0.0f;
  float v = 0.0f;
};

// One camera: size, focal lengths, centre, distortion k1..k4 and two values
// the model does not read. The filter engine's size record has this layout.
struct camera_parameters {
  std::int32_t width = 0;
  std::int32_t height = 0;
  float fx = 0.0f, fy = 0.0f, cx = 0.0f, cy = 0.0f;
  float k1 = 0.0f, k2 = 0.0f, k3 = 0.0f, k4 = 0.0f;
  float extra[2] = {0.0f, 0.0f};
};

// First camera to second: rotation r (row-major) then translation t.
struct rigid_transform {
  float r[9] = {};
  float t[3] = {};
};

// True when the focal lengths can be divided by.
bool usable_focal_lengths(const camera_parameters& camera);

// The radial factor (1 + k1 r2 + k2 r2^2 + k3 r2^3) / (1 + k4 r2).
float radial_factor(const camera_parameters& camera, float r2);

}  // namespace ts::camera_geometry
