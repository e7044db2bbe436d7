/*
 * Converts scene geometry into the charge of two taps per component slot for one microframe.
 * sample_microframe takes the surface samples of a pixel, asks light_of for ambient, signal and
 * phase, and adds their shares to the taps; noise comes last, on the finished sums. measured_phase
 * supplies the phase with the injected errors included, so the taps carry exactly the errors the
 * scene describes. The geometry must come from a sensor of the same size and supersampling.
 */
#include "sim/scene/sampling_pass.h"

#include <cmath>
#include <numbers>
#include <span>
#include <stdexcept>

#include "sim/scene/normal_variate.h"

namespace sim::scene {
namespace {

constexpr double phase_units_per_turn = 32768.0;

double gradient_error(const std::array<float, 21>& c, const sensor_setup& sensor, int x, int y) {
  const double half_w = sensor.width / 2.0, half_h = sensor.height / 2.0;
  // Pixel coordinates are scaled to run from -1 at the first column or row to just below 1 at the
  // last.
  const double u = (x - half_w) / half_w, v = (y - half_h) / half_h;
  double u_power[6] = {1.0}, v_power[6] = {1.0};
  for (int e = 1; e < 6; ++e) {
    u_power[e] = u_power[e - 1] * u;
    v_power[e] = v_power[e - 1] * v;
  }
  double value = 0.0;
  std::size_t index = 0;
  // Within a degree the power of v rises, so the coefficients belong to 1, u, v, u^2, uv, v^2 and
  // so on, 21 in total.
  for (int degree = 0; degree <= 5; ++degree)
    for (int power_v = 0; power_v <= degree; ++power_v)
      value += c[index++] * u_power[degree - power_v] * v_power[power_v];
  return value;
}

// The harmonics by angle addition from one sine and cosine.
double cyclic_error(const std::array<float, 24>& c, double phase) {
  const double theta = 2.0 * std::numbers::pi * phase / phase_units_per_turn;
  const double c1 = std::cos(theta), s1 = std::sin(theta);
  double ch = c1, sh = s1, value = 0.0;
  for (int h = 1; h <= 12; ++h) {
    value += c[2 * h - 2] * ch + c[2 * h - 1] * sh;
    // The new cosine waits in a temporary because the sine update still needs the old one.
    const double next = ch * c1 - sh * s1;
    sh = sh * c1 + ch * s1;
    ch = next;
  }
  return value;
}

// Scrambles a 64-bit value with wrapping unsigned arithmetic. Every step is invertible, so
// different inputs give different outputs.
std::uint64_t mix(std::uint64_t v) {
  v += 0x9E3779B97F4A7C15ull;
  v = (v ^ (v >> 30)) * 0xBF58476D1CE4E5B9ull;
  v = (v ^ (v >> 27)) * 0x94D049BB133111EBull;
  return v ^ (v >> 31);
}

// The charge one surface sample contributes: ambient on each tap and the
// signal amplitude shared between the taps by the phase.
struct sample_light {
  double ambient = 0.0;
  double signal = 0.0;
  double cos_phi = 1.0, sin_phi = 0.0;
};

sample_light light_of(const scene& s, const sensor_setup& sensor, const microframe& m, const pixel_truth& t, int x,
                      int y) {
  // A ray without a surface adds no charge, and a zero distance must not reach the division by its
  // square.
  if (!t.hit || t.radial_mm <= 0.0) return {};
  const double r_m = t.radial_mm / 1000.0;
  const double phi = 2.0 * std::numbers::pi / phase_units_per_turn *
                     measured_phase(s, sensor, m.frequency_hz, t.measured_mm, x, y);
  // Ambient charge ignores distance, while the signal falls with the square of the radial
  // distance: a wall at 0.5 m returns four times the signal of one at 1 m.
  return {sensor.ambient_gain * s.ambient * t.reflectivity * m.exposure_us,
          sensor.signal_gain * t.reflectivity * t.cos_incidence * m.exposure_us / (r_m * r_m), std::cos(phi),
          std::sin(phi)};
}

}  // namespace

double measured_phase(const scene& s, const sensor_setup& sensor, double frequency_hz, double measured_mm, int x,
                      int y) {
  // At 61.2 MHz the range is about 2.449 m, so 1 m gives about 13378.6 units. The phase is not
  // wrapped to one turn.
  double phase = measured_mm / 1000.0 / unambiguous_range_m(frequency_hz) * phase_units_per_turn;
  if (s.errors.gradient) phase += gradient_error(*s.errors.gradient, sensor, x, y);
  phase += s.errors.phase_offset;
  // The cyclic error is evaluated after gradient and offset were added, so its argument is the
  // already shifted phase.
  if (s.errors.cyclic) phase += cyclic_error(*s.errors.cyclic, phase);
  return phase;
}

tap_frame sample_microframe(const scene& s, const sensor_setup& sensor, const scene_geometry& geometry,
                            std::size_t index, std::uint64_t frame_number) {
  check_sensor(sensor);
  if (index >= sensor.microframes.size()) throw std::invalid_argument("sample_microframe: no such microframe");
  const int ss = sensor.supersampling;
  const std::size_t n = static_cast<std::size_t>(sensor.width) * static_cast<std::size_t>(sensor.height);
  if (geometry.width != sensor.width || geometry.height != sensor.height || geometry.supersampling != ss ||
      geometry.pixels.size() != n || (ss > 1 && geometry.subsamples.size() != n * ss * ss))
    throw std::invalid_argument("sample_microframe: the geometry was computed for another sensor");

  const microframe& m = sensor.microframes[index];
  tap_frame taps;
  taps.width = sensor.width;
  taps.height = sensor.height;
  taps.slots = static_cast<int>(sensor.phase_steps_deg.size());
  taps.tap_a.assign(n * taps.slots, 0.0);
  taps.tap_b.assign(n * taps.slots, 0.0);
  std::vector<double> step_cos, step_sin;
  for (double step : sensor.phase_steps_deg) {
    step_cos.push_back(std::cos(step * std::numbers::pi / 180.0));
    step_sin.push_back(std::sin(step * std::numbers::pi / 180.0));
  }
  // Averaging keeps the charge level independent of the supersampling factor.
  const double share = 1.0 / (ss * ss);
  for (std::size_t k = 0; k < n; ++k) {
    const int x = static_cast<int>(k % sensor.width), y = static_cast<int>(k / sensor.width);
    const std::span<const pixel_truth> samples =
        ss > 1 ? std::span<const pixel_truth>(geometry.subsamples).subspan(k * ss * ss, ss * ss)
               : std::span<const pixel_truth>(&geometry.pixels[k], 1);
    for (const pixel_truth& t : samples) {
      const sample_light light = light_of(s, sensor, m, t, x, y);
      for (int slot = 0; slot < taps.slots; ++slot) {
        // cos(phi - step) without a cosine per slot.
        const double c = light.cos_phi * step_cos[slot] + light.sin_phi * step_sin[slot];
        // The two taps sum to twice the ambient plus the whole signal, and their difference is
        // signal times c.
        taps.tap_a[slot * n + k] += share * (light.ambient + light.signal * (1.0 + c) / 2.0);
        taps.tap_b[slot * n + k] += share * (light.ambient + light.signal * (1.0 - c) / 2.0);
      }
    }
  }
  if (sensor.noise.enabled) {
    // Seed, frame number and microframe index together select the noise sequence, so a repeated
    // call gives the same taps. Tap a is filled completely before tap b; changing that order
    // changes the noise of a given seed.
    std::mt19937_64 engine(mix(mix(sensor.noise.seed) ^ frame_number) ^ index);
    for (std::vector<double>* plane : {&taps.tap_a, &taps.tap_b}) {
      for (double& tap : *plane) {
        // With read noise 2, shot gain 0.5 and a charge of 100, the variance is 4 + 50 = 54. A
        // negative charge would otherwise put a negative value under the root.
        const double variance = sensor.noise.read_noise * sensor.noise.read_noise +
                                sensor.noise.shot_gain * std::max(tap, 0.0);
        tap += std::sqrt(variance) * normal_variate(engine);
      }
    }
  }
  return taps;
}

}  // namespace sim::scene
