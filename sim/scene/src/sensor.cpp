/*
 * Defines the raw buffer layout and the limits a sensor setup must meet. The encoders take their
 * sizes and strides from here, while the geometry and sampling passes call check_sensor before
 * computing anything.
 */
#include "sim/scene/sensor.h"

#include <cmath>
#include <stdexcept>
#include <string>

namespace sim::scene {
namespace {

void require(bool condition, const char* what) {
  if (!condition) throw std::invalid_argument(std::string("sensor setup: ") + what);
}

// Infinity and NaN fail as well as negative values.
bool finite_non_negative(double v) { return std::isfinite(v) && v >= 0.0; }

}  // namespace

std::size_t bytes_per_pixel(raw_format format) { return format == raw_format::signed12 ? 2 : 4; }

// For 320 x 240 with two embedded rows this is 320 * 242 = 77440 pixels; four slots of 2-byte
// pixels then make a microframe of 619520 bytes.
std::size_t component_stride_pixels(const sensor_setup& sensor) {
  return static_cast<std::size_t>(sensor.width) * static_cast<std::size_t>(sensor.height + sensor.lines_to_skip);
}

std::size_t microframe_bytes(const sensor_setup& sensor) {
  return sensor.phase_steps_deg.size() * component_stride_pixels(sensor) * bytes_per_pixel(sensor.format);
}

// The checks run in order and the first failure throws.
void check_sensor(const sensor_setup& sensor) {
  require(sensor.width > 0 && sensor.height > 0, "width and height must be positive");
  require(sensor.lines_to_skip >= 0, "lines_to_skip must not be negative");
  const phasekit_intrinsics_t& in = sensor.intrinsics;
  for (float v : {in.fx, in.fy, in.cx, in.cy, in.k1, in.k2, in.k3, in.k4, in.k5})
    require(std::isfinite(v), "intrinsics must be finite");
  // viewing_ray divides by both focal lengths; a negative one is accepted.
  require(in.fx != 0.0f && in.fy != 0.0f, "focal lengths must not be zero");
  require(!sensor.microframes.empty(), "at least one microframe is needed");
  for (const microframe& m : sensor.microframes) {
    // The unambiguous range divides by the frequency, whereas a zero exposure is valid and simply
    // gives no charge.
    require(std::isfinite(m.frequency_hz) && m.frequency_hz > 0.0, "modulation frequency must be positive");
    require(finite_non_negative(m.exposure_us), "exposure must not be negative");
  }
  require(!sensor.phase_steps_deg.empty(), "at least one component slot is needed");
  for (double step : sensor.phase_steps_deg) require(std::isfinite(step), "phase steps must be finite");
  require(std::isfinite(sensor.full_scale) && sensor.full_scale > 0.0, "full scale must be positive");
  // The limit leaves bit 11 free to mark saturation.
  if (sensor.format == raw_format::two_taps11) require(sensor.full_scale <= 2047.0, "11-bit taps hold at most 2047");
  // One below 0xFFFFFF, which marks a saturated sample.
  if (sensor.format == raw_format::container24)
    require(sensor.full_scale <= 16777214.0, "24-bit samples hold at most 16777214");
  require(finite_non_negative(sensor.signal_gain) && finite_non_negative(sensor.ambient_gain),
          "gains must not be negative");
  require(finite_non_negative(sensor.noise.read_noise) && finite_non_negative(sensor.noise.shot_gain),
          "noise values must not be negative");
  // The upper limit means 256 sub-samples per pixel.
  require(sensor.supersampling >= 1 && sensor.supersampling <= 16, "supersampling must be 1..16");
}

}  // namespace sim::scene
