#pragma once

// Raw payloads of any mode for the processor and auto-exposure tests and
// the benchmarks, rendered by the simulated module's own scene sampler and
// encoders, so that a test payload and a simulated camera frame of the same
// scene carry the same bytes.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "config/records/configuration_data.h"
#include "phasekit.h"
#include "processing/calibration_tables.h"
#include "sim/scene/scene.h"
#include "sim/scene/sensor.h"

namespace tessera::testing {

// What the payload shows and how it is stored.
struct payload_request {
  sim::scene::scene scene;
  // The lens; unset: the module's default pinhole for the mode's size.
  std::optional<phasekit_intrinsics_t> lens;
  bool fisheye = false;
  // Exposure of every microframe in microseconds; unset: the mode's own
  // integration length. An HDR pair lists one value per microframe.
  std::vector<double> exposures_us;
  // Unset: 2-byte modes signed 12-bit samples, 4-byte modes two 11-bit
  // taps. container24 writes phasekit's 24-bit container.
  std::optional<sim::scene::raw_format> format;
  sim::scene::noise_setup noise;
  int supersampling = 1;
  std::uint64_t frame_number = 0;  // selects the noise
};

// A mode of the built-in bundle (the tq720a software id unless given),
// through the configuration handler; the program links
// tq720_builtin_bundle. Throws std::runtime_error when the bundle has no
// such uid.
configuration_data_t bundle_configuration(std::uint32_t uid, std::uint32_t software_id = 0x00200201u);

// A hand-made single-frequency mode: positions 0..3 as phase steps, the
// region the whole image, range from the frequency, payload size from the
// counts.
struct mode_shape {
  std::uint32_t width = 64;
  std::uint32_t height = 48;
  std::uint32_t microframes = 1;
  std::uint32_t accumulation = 1;
  std::uint64_t bytes_per_pixel = 2;
  std::uint32_t lines_to_skip = 0;
  float frequency_hz = 100e6f;
  float integration_length_s = 500e-6f;
};
configuration_data_t hand_made_configuration(const mode_shape& shape);

// The scene sensor the payload of `configuration` is rendered for: the
// simulated module's view (signal gain, embedded rows, formats).
sim::scene::sensor_setup sensor_for(const configuration_data_t& configuration, const payload_request& request);

// payload_size bytes: every accumulation of every microframe, each
// microframe's components at the mode's component stride. Throws
// std::invalid_argument when the mode and the sensor disagree.
std::vector<std::uint8_t> build_payload(const configuration_data_t& configuration, const payload_request& request);

// The calibration record of a simulated module's EEPROM image, found
// through the generator's manifest; empty, with a test failure, when the
// image has none.
calibration_data_t image_calibration(const std::string& image);
// The error tables the camera builds from that record for `uid`.
calibration_entry image_calibration_entry(const std::string& image, std::uint32_t uid);

// Temperatures of the frame the calibration was measured against.
struct frame_temperatures {
  float laser = 25.0f;
  float sensor = 25.0f;
};

// The errors and the emitter a calibration corrects, put into `scene`: the
// first cyclic entry (indirect tables directly; a direct table as the
// scene's indirect model of its error), the first enabled gradient entry,
// the temperature offset for `temperatures` and, when the parallax switch
// is on, the emitter at the processor's parallax offset.
sim::scene::scene scene_for_calibration(sim::scene::scene scene, const calibration_entry& calibration,
                                        frame_temperatures temperatures);

}  // namespace tessera::testing
