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

// The built-in bundle's filter-presets document, as the camera hands it to
// its processors.
std::vector<std::uint8_t> bundle_filter_presets();

// That document with test presets added, each the bundle's post-filter
// preset 3 with one change: binning 2x2 and 3x3 with subsampling, highly
// reflective aliased pixel detection with categorization, saturation
// filling on the confidence, and each I/Q filter alone.
namespace test_preset {
inline constexpr std::uint32_t binning_2x2 = 101;
inline constexpr std::uint32_t binning_3x3 = 102;
inline constexpr std::uint32_t highly_reflective = 103;
inline constexpr std::uint32_t saturation_filling = 104;
inline constexpr std::uint32_t body = 105;
inline constexpr std::uint32_t anisotropic = 106;
inline constexpr std::uint32_t epsilon = 107;
inline constexpr std::uint32_t median = 108;
inline constexpr std::uint32_t match_invalid_unfilled = 109;  // saturation filling off
}  // namespace test_preset
std::vector<std::uint8_t> test_presets_document();

// A hand-made mode: positions 0..3 as the phase steps of each microframe,
// ranges from the frequencies, payload size from the counts. Every
// microframe runs at `frequency_hz` unless `microframe_frequencies_hz`
// gives one a microframe; two distinct frequencies make a two-frequency
// mode (listed ascending, effective range that of their common divisor).
struct mode_shape {
  std::uint32_t width = 64;
  std::uint32_t height = 48;
  std::uint32_t microframes = 1;
  std::uint32_t accumulation = 1;
  std::uint64_t bytes_per_pixel = 2;
  std::uint32_t lines_to_skip = 0;
  float frequency_hz = 100e6f;
  float integration_length_s = 500e-6f;
  std::vector<float> microframe_frequencies_hz{};
  roi_t region{};  // width 0: the whole image
};
configuration_data_t hand_made_configuration(const mode_shape& shape);

// The two-frequency microframe layouts the dual-frequency pipeline reads:
// one microframe a frequency; two accumulations of four alternating
// microframes; IQ HDR with the high frequency taken twice (microframes 1
// long, 2 short).
enum class two_frequency_layout { plain, accumulated, iq_hdr };
struct frequency_pair {
  float low_hz = 40.8e6f;
  float high_hz = 61.2e6f;
};
inline constexpr frequency_pair pair_0x1000{40.8e6f, 61.2e6f};
inline constexpr frequency_pair pair_60_100{60e6f, 100e6f};
// The shape of a two-frequency mode of that size and layout; the caller
// sets bytes per pixel, skipped lines and region.
mode_shape two_frequency_shape(std::uint32_t width, std::uint32_t height, frequency_pair pair = pair_0x1000,
                               two_frequency_layout layout = two_frequency_layout::plain);
// The mode of that shape, with IQ HDR switched on for the iq_hdr layout.
configuration_data_t two_frequency_configuration(const mode_shape& shape,
                                                 two_frequency_layout layout = two_frequency_layout::plain);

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

// Error tables a scene's errors are rendered from: `entries` equal entries
// (one a frequency) of an indirect (kind 2) or direct (kind 1) cyclic
// table, an enabled gradient map and a temperature offset, and the parallax
// switch on.
calibration_entry calibration_with_errors(std::int32_t cyclic_kind, std::size_t entries = 1);

// Scenes in millimetres along the optical axis.
// A fronto-parallel wall.
sim::scene::scene wall_at(double distance_mm, double reflectivity = 1.0);
// The wall with a box whose face is `box_mm` away, covering the central
// `box_fraction` of the view of a lens of focal length 0.75 x width.
sim::scene::scene wall_with_near_box(double wall_mm, double box_mm, double box_fraction = 0.4);
// The wall with a small very near bright box in the centre that saturates
// the samples it covers.
sim::scene::scene wall_with_saturated_patch(double wall_mm);
// Only a central patch of wall; the rest of the view returns no light.
sim::scene::scene patch_on_dark_background(double wall_mm, double patch_fraction = 0.5);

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
