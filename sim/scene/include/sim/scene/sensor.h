#pragma once

// The simulated sensor: size, lens, microframes, component slots, raw format,
// gains and noise.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "phasekit.h"

namespace sim::scene {

enum class raw_format {
  signed12,     // 2 bytes: 12-bit signed tap difference, 0x800 for a saturated tap
  two_taps11,   // 4 bytes: two 11-bit taps, bit 11 marks a saturated tap
  container24,  // 4 bytes: phasekit's 24-bit container holding the first tap
};

struct microframe {
  double frequency_hz = 0.0;
  double exposure_us = 0.0;
};

struct noise_setup {
  bool enabled = false;
  std::uint64_t seed = 0;
  double read_noise = 0.0;  // standard deviation of each tap, counts
  double shot_gain = 0.0;   // variance per count of charge
};

struct sensor_setup {
  int width = 0;
  int height = 0;
  int lines_to_skip = 0;              // embedded rows after each component's image
  phasekit_intrinsics_t intrinsics{};
  bool fisheye = false;
  std::vector<microframe> microframes;   // HDR pairs and accumulations are just more
  std::vector<double> phase_steps_deg;   // per component slot, in the mode's order
  raw_format format = raw_format::signed12;
  double full_scale = 2047.0;            // a tap above it is saturated
  double signal_gain = 1.0;
  double ambient_gain = 1.0;
  noise_setup noise;
  int supersampling = 1;                 // sub-samples per pixel side; > 1 mixes box edges
};

// The configuration's unambiguous range of a modulation frequency, metres.
inline double unambiguous_range_m(double frequency_hz) { return 149896224.0 / frequency_hz; }

std::size_t bytes_per_pixel(raw_format format);

// Pixels from one component's start to the next: image rows plus the
// embedded rows.
std::size_t component_stride_pixels(const sensor_setup& sensor);

// Bytes of one microframe: every component slot at the component stride.
std::size_t microframe_bytes(const sensor_setup& sensor);

// Throws std::invalid_argument naming the first unusable value.
void check_sensor(const sensor_setup& sensor);

}  // namespace sim::scene
