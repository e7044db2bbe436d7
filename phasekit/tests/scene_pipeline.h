#pragma once

// Scene -> raw microframe -> I/Q -> phase: the front half of a depth
// processor, with phasekit doing the conversions, for the round-trip tests.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "phasekit.h"
#include "sim/scene/encoders.h"
#include "test_modes.h"

namespace tessera::phasekit::test {

using sim::scene::raw_format;

inline sim::scene::sensor_setup sensor_for(const test_lens& lens, raw_format format, double frequency_hz) {
  sim::scene::sensor_setup s;
  s.width = lens.width;
  s.height = lens.height;
  s.lines_to_skip = 2;
  s.intrinsics = lens.intrinsics;
  s.fisheye = lens.fisheye;
  s.microframes = {{frequency_hz, 1000.0}};
  s.phase_steps_deg = {0, 90, 180, 270};
  s.format = format;
  s.full_scale = format == raw_format::container24 ? 16000000.0 : 2047.0;
  return s;
}

// I and Q are 2 S cos/sin phi in the two sensor formats and S cos/sin phi /
// 256 in the 24-bit container read at 16 bits: the tap charge amplitude S
// that gives an I/Q amplitude.
inline double signal_for_amplitude(raw_format format, double amplitude) {
  return format == raw_format::container24 ? amplitude * 256.0 : amplitude / 2.0;
}

// Signal gain that gives the I/Q amplitude at a surface facing the camera at
// distance_m on the optical axis.
inline void set_amplitude(sim::scene::sensor_setup& s, double amplitude, double distance_m) {
  s.signal_gain = signal_for_amplitude(s.format, amplitude) * distance_m * distance_m / s.microframes[0].exposure_us;
}

// Worst-case length of the I/Q error vector from sample rounding, counts:
// signed 12-bit: two rounded differences per axis (1 each);
// two 11-bit taps: four rounded taps per axis (2 each);
// 24-bit at 16 bits: a rounded raw value then a floor per sample, whose
// difference stays below 1 + 1/256 per axis.
inline double iq_rounding(raw_format format) {
  switch (format) {
    case raw_format::signed12:
      return std::sqrt(2.0);
    case raw_format::two_taps11:
      return 2.0 * std::sqrt(2.0);
    default:
      return std::sqrt(2.0) * (1.0 + 1.0 / 256.0);
  }
}

// The camera's conversion of the two-tap format (11-bit taps, bit 11 marks
// saturation): I = (P0a - P2a) - (P0b - P2b), Q likewise from P1 and P3.
inline void two_taps_to_iq(const std::uint8_t* const c[4], std::int16_t* i, std::int16_t* q, std::size_t n) {
  for (std::size_t k = 0; k < n; ++k) {
    std::uint16_t s[4][2];
    bool saturated = false;
    for (int j = 0; j < 4; ++j) {
      std::memcpy(s[j], c[j] + 4 * k, 4);
      saturated |= (s[j][0] & 0x800) || (s[j][1] & 0x800);
    }
    if (saturated) {
      i[k] = q[k] = 32767;
      continue;
    }
    i[k] = static_cast<std::int16_t>((s[0][0] & 0x7FF) - (s[2][0] & 0x7FF) - ((s[0][1] & 0x7FF) - (s[2][1] & 0x7FF)));
    q[k] = static_cast<std::int16_t>((s[1][0] & 0x7FF) - (s[3][0] & 0x7FF) - ((s[1][1] & 0x7FF) - (s[3][1] & 0x7FF)));
  }
}

struct iq_planes {
  std::vector<std::int16_t> i, q;
  std::vector<std::uint8_t> raw;
};

// Samples, encodes (embedded rows and all) and converts one microframe.
inline iq_planes raw_to_iq(const sim::scene::scene& scene, const sim::scene::sensor_setup& sensor,
                           const sim::scene::scene_geometry& geometry, std::uint64_t frame = 0) {
  const std::size_t n = static_cast<std::size_t>(sensor.width) * sensor.height;
  iq_planes out{std::vector<std::int16_t>(n), std::vector<std::int16_t>(n),
                std::vector<std::uint8_t>(sim::scene::microframe_bytes(sensor), 0xCD)};
  const auto taps = sim::scene::sample_microframe(scene, sensor, geometry, 0, frame);
  sim::scene::encode_microframe(sensor, taps, out.raw);
  const std::size_t stride = sim::scene::component_stride_pixels(sensor) * sim::scene::bytes_per_pixel(sensor.format);
  const std::uint8_t* const c[4] = {out.raw.data(), out.raw.data() + stride, out.raw.data() + 2 * stride,
                                    out.raw.data() + 3 * stride};
  switch (sensor.format) {
    case raw_format::signed12:
      phasekit_orla_1_1_16bits_quads_to_i_and_q_simd(c, out.i.data(), out.q.data(), n);
      break;
    case raw_format::two_taps11:
      two_taps_to_iq(c, out.i.data(), out.q.data(), n);
      break;
    case raw_format::container24:
      phasekit_orla_1_1_24bits_quads_to_i_and_q_simd(c, out.i.data(), out.q.data(), 16, 2200, n);
      break;
  }
  return out;
}

struct phase_planes {
  std::vector<std::uint16_t> phase, confidence;
};

inline phase_planes to_phase(const iq_planes& iq) {
  phase_planes p{std::vector<std::uint16_t>(iq.i.size()), std::vector<std::uint16_t>(iq.i.size())};
  phasekit_i_and_q_to_phase_and_confidence_simd(iq.i.data(), iq.q.data(), p.phase.data(), p.confidence.data(), 0,
                                                iq.i.size());
  return p;
}

struct fields {
  std::vector<std::int16_t> int16;
  std::vector<float> floats;
};

inline fields fields_for(const test_lens& lens, double range_m) {
  const std::size_t n = static_cast<std::size_t>(lens.width) * lens.height;
  std::vector<float> projection(2 * n);
  if (lens.fisheye)
    phasekit_radial_to_cartesian_projection_estimate_fisheye_scalar(projection.data(), &lens.intrinsics, lens.width,
                                                                    lens.height);
  else
    phasekit_radial_to_cartesian_projection_estimate_scalar(projection.data(), &lens.intrinsics, lens.width,
                                                            lens.height);
  fields f{std::vector<std::int16_t>(3 * n), std::vector<float>(3 * n)};
  phasekit_radial_to_cartesian_vector_field_int16_scalar(projection.data(), f.int16.data(), static_cast<float>(range_m),
                                                         n);
  phasekit_radial_to_cartesian_vector_field_float_scalar(projection.data(), f.floats.data(),
                                                         static_cast<float>(range_m), n);
  return f;
}

// How well phasekit turns a part of a two-tap mode (four components back to
// back, each `embedded_rows` lines longer than the image, one modulation
// frequency) back into a wall facing the camera at `wall_mm`, over the pixels
// whose I/Q amplitude reaches `strong_amplitude`.
struct wall_agreement {
  bool converted = false;  // both depth conversions answered 0
  std::size_t pixels = 0;
  std::size_t strong = 0;
  double worst_float_mm = 0.0;  // largest error of the float depth
  double worst_int16_mm = 0.0;  // largest error of the int16 depth
};

inline wall_agreement two_tap_part_against_wall(const std::uint8_t* part, const test_lens& lens, int embedded_rows,
                                                double frequency_hz, double wall_mm, double strong_amplitude) {
  const std::size_t n = static_cast<std::size_t>(lens.width) * lens.height;
  const std::size_t stride = static_cast<std::size_t>(lens.width) * (lens.height + embedded_rows) * 4;
  const std::uint8_t* const components[4] = {part, part + stride, part + 2 * stride, part + 3 * stride};
  iq_planes iq{std::vector<std::int16_t>(n), std::vector<std::int16_t>(n), {}};
  two_taps_to_iq(components, iq.i.data(), iq.q.data(), n);
  const auto phase = to_phase(iq);
  const auto f = fields_for(lens, range_of(frequency_hz));
  std::vector<float> depth_m(n);
  std::vector<std::int16_t> depth_mm(n);
  wall_agreement result;
  result.pixels = n;
  result.converted =
      phasekit_phase_to_depth_float_simd(phase.phase.data(), f.floats.data() + 2 * n, depth_m.data(), n) == 0 &&
      phasekit_phase_to_depth_int16_simd(phase.phase.data(), f.int16.data() + 2 * n, depth_mm.data(), n) == 0;
  for (std::size_t k = 0; k < n; ++k) {
    if (std::hypot(double(iq.i[k]), double(iq.q[k])) < strong_amplitude) continue;
    ++result.strong;
    result.worst_float_mm = std::max(result.worst_float_mm, std::fabs(depth_m[k] * 1000.0 - wall_mm));
    result.worst_int16_mm = std::max(result.worst_int16_mm, std::fabs(depth_mm[k] - wall_mm));
  }
  return result;
}

// Phase difference on the circle of 32768 units.
inline double phase_distance(double a, double b) { return std::fabs(std::remainder(a - b, 32768.0)); }

}  // namespace tessera::phasekit::test
