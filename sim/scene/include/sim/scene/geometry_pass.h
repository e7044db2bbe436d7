#pragma once

// The geometry pass: once per scene and lens, the per-pixel truth in double
// precision. It uses the scene's own lens model (the forward distortion of
// phasekit.h, inverted per pixel by iteration) and no phasekit code.

#include <vector>

#include "sim/scene/scene.h"
#include "sim/scene/sensor.h"

namespace sim::scene {

struct pixel_truth {
  bool hit = false;
  double radial_mm = 0.0;     // |P|
  double x_mm = 0.0, y_mm = 0.0, z_mm = 0.0;  // P, camera frame, y up
  double measured_mm = 0.0;   // (|P| + |P - b|) / 2, b the emitter
  double cos_incidence = 0.0;
  double reflectivity = 0.0;
};

struct scene_geometry {
  int width = 0;
  int height = 0;
  int supersampling = 1;
  std::vector<pixel_truth> pixels;  // at pixel centres, row-major
  // supersampling^2 samples per pixel, pixel after pixel; empty when the
  // supersampling is 1 (the centres are the samples then).
  std::vector<pixel_truth> subsamples;
};

// Throws std::invalid_argument for an unusable sensor or lens.
scene_geometry compute_geometry(const scene& s, const sensor_setup& sensor);

// The unit viewing ray (camera frame) through image position (u, v) in
// pixels; false when the lens cannot see that position.
bool viewing_ray(const sensor_setup& sensor, double u, double v, vec3& ray);

}  // namespace sim::scene
