#pragma once

// The sampling pass: the two tap charges of every component slot and pixel
// of one microframe, with the injected phase errors and optional noise.

#include <cstdint>
#include <vector>

#include "sim/scene/geometry_pass.h"

namespace sim::scene {

// Charges in counts, slot after slot, each slot row-major. A tap above the
// sensor's full scale is saturated; the encoders mark it.
struct tap_frame {
  int width = 0;
  int height = 0;
  int slots = 0;
  std::vector<double> tap_a;  // carries the signal share (1 + cos(phi - step)) / 2
  std::vector<double> tap_b;  // carries (1 - cos(phi - step)) / 2
  double a(int slot, std::size_t pixel) const { return tap_a[static_cast<std::size_t>(slot) * pixels() + pixel]; }
  double b(int slot, std::size_t pixel) const { return tap_b[static_cast<std::size_t>(slot) * pixels() + pixel]; }
  std::size_t pixels() const { return static_cast<std::size_t>(width) * static_cast<std::size_t>(height); }
};

// The measured phase in phase units (32768 per turn, not wrapped) of a pixel
// at column x, row y whose measured distance is measured_mm, with every error
// of the scene applied.
double measured_phase(const scene& s, const sensor_setup& sensor, double frequency_hz, double measured_mm, int x,
                      int y);

// Samples microframe `index` of the sensor for frame `frame_number` (which
// only selects the noise). Same inputs, same charges: without noise they do
// not depend on the frame, so a caller may keep them for later frames.
// Throws std::invalid_argument when the index or the geometry does not fit.
tap_frame sample_microframe(const scene& s, const sensor_setup& sensor, const scene_geometry& geometry,
                            std::size_t index, std::uint64_t frame_number = 0);

}  // namespace sim::scene
