/*
 * Ties modulation frequencies to the distance they cover before the phase repeats, and image sizes
 * to matching intrinsics, so that tests build their sensors and vector fields from the same
 * numbers.
 */
#pragma once

// The test modes and lenses shared by the phasekit tests.

#include <cmath>
#include <numeric>
#include <vector>

#include "phasekit.h"

namespace tessera::phasekit::test {

inline double range_of(double frequency_hz) { return 149896224.0 / frequency_hz; }

struct test_mode {
  std::vector<double> frequencies_hz;
  // One frequency: its range; two: 149896224 / gcd of the frequencies.
  double effective_range_m() const {
    if (frequencies_hz.size() == 1) return range_of(frequencies_hz[0]);
    // std::gcd takes integers, so the frequencies are cut to whole hertz. For 60 and 100 MHz it
    // gives 20 MHz and thus 7.495 m, over which the two phases make exactly 3 and 5 turns.
    const auto g = std::gcd(static_cast<long long>(frequencies_hz[0]), static_cast<long long>(frequencies_hz[1]));
    return 149896224.0 / static_cast<double>(g);
  }
};

inline test_mode single_frequency() { return {{61.2e6}}; }      // R = 2.449 m
inline test_mode two_frequencies() { return {{60e6, 100e6}}; }  // R0 = 2.498, R1 = 1.499, E = 7.495 m

struct test_lens {
  int width, height;
  phasekit_intrinsics_t intrinsics;
  bool fisheye;
};

inline phasekit_intrinsics_t intrinsics(float f, float cx, float cy, float k1 = 0, float k2 = 0, float k3 = 0,
                                        float k4 = 0, float k5 = 0) {
  phasekit_intrinsics_t in{};
  in.fx = in.fy = f;
  in.cx = cx;
  in.cy = cy;
  in.k1 = k1;
  in.k2 = k2;
  in.k3 = k3;
  in.k4 = k4;
  in.k5 = k5;
  return in;
}

inline test_lens lens_640() { return {640, 480, intrinsics(476, 319.5f, 239.5f, -0.1f, 0.02f), false}; }
// Half the size and focal length of lens_640, but without distortion. The centre 159.5 is the
// midpoint of pixel columns 0 to 319.
inline test_lens lens_320() { return {320, 240, intrinsics(238, 159.5f, 119.5f), false}; }
inline test_lens lens_tangential() {
  return {640, 480, intrinsics(476, 319.5f, 239.5f, -0.1f, 0.02f, 0.0f, 0.0015f, -0.001f), false};
}
inline test_lens lens_fisheye() { return {640, 480, intrinsics(300, 319.5f, 239.5f, 0.03f, -0.004f), true}; }

}  // namespace tessera::phasekit::test
