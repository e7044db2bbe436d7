#include "payload_builder.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "config/bundle/stream_read_callable.h"
#include "config/configuration_handler.h"
#include "config/sequence_file.h"
#include "sim/frame_images.h"
#include "sim/images.h"
#include "sim/scene/encoders.h"
#include "sim/scene/geometry_pass.h"
#include "sim/scene/sampling_pass.h"

namespace tessera::testing {

namespace {

constexpr double half_light_speed = 149896224.0;
constexpr std::uint32_t phase_components = 4;
// The emitter offset the processor's parallax blocks are generated for.
constexpr sim::scene::vec3 parallax_emitter{0.00765, 0.00003, 0.00115};
constexpr float radians_to_phase = 5215.189f;
// The two-tap formats carry I = 2 S cos: the container holds one tap, S
// cos, read at 16 of its 24 bits, so the same amplitude needs 512 times
// the charge.
constexpr double container_scale = 512.0;
constexpr double container_full_scale = 16777215.0 - 2200.0 * 256.0 - 1.0;

// The simulated module's facts of the configuration's mode: its own
// per-component frequencies and steps when the mode record lists them,
// else one frequency and the four quarter turns.
sim::mode_facts facts_of(const configuration_data_t& configuration) {
  sim::mode_facts facts;
  facts.uid = configuration.uid;
  facts.width = configuration.native_width;
  facts.height = configuration.native_height;
  facts.components = configuration.number_of_components;
  facts.microframes = configuration.number_of_microframes;
  facts.embedded_rows = configuration.lines_to_skip;
  facts.bytes_per_pixel = static_cast<std::uint32_t>(configuration.bytes_per_pixel);
  const auto& meta = configuration.mode_meta;
  const std::size_t slots = std::size_t{facts.components} * facts.microframes;
  if (meta.modulation_frequencies.size() == slots && meta.phase_steps.size() == slots) {
    facts.frequencies.assign(meta.modulation_frequencies.begin(), meta.modulation_frequencies.end());
    facts.phase_steps.assign(meta.phase_steps.begin(), meta.phase_steps.end());
  } else {
    const double frequency =
        configuration.modulation_frequencies.empty() ? 0.0 : configuration.modulation_frequencies[0];
    facts.frequencies.assign(slots, frequency);
    for (std::size_t s = 0; s < slots; ++s)
      facts.phase_steps.push_back(90.0 * static_cast<double>(s % facts.components));
  }
  facts.integration_length = meta.integration_length;
  facts.master_clock = meta.master_clock;
  return facts;
}

}  // namespace

configuration_data_t bundle_configuration(std::uint32_t uid, std::uint32_t software_id) {
  const sequence_meta_reader sequence_meta = [](std::span<const std::uint8_t> bytes) {
    return read_sequence_meta_data_from_memory(bytes, nullptr);
  };
  tq720_configuration_handler handler("");
  if (!handler.load_configurations(sequence_meta, {}, software_id, nullptr)) {
    throw std::runtime_error("the built-in bundle has no modes for this software id");
  }
  return handler.configuration_for_uid(uid);
}

configuration_data_t hand_made_configuration(const mode_shape& shape) {
  configuration_data_t configuration;
  configuration.uid = 0x7001;
  configuration.native_width = shape.width;
  configuration.native_height = shape.height;
  configuration.bytes_per_pixel = shape.bytes_per_pixel;
  configuration.number_of_microframes = shape.microframes;
  configuration.number_of_components = phase_components;
  configuration.accumulation_size = shape.accumulation;
  configuration.lines_to_skip = shape.lines_to_skip;
  configuration.phase_steps = {0, 1, 2, 3};
  configuration.modulation_frequencies = {shape.frequency_hz};
  const auto range = static_cast<float>(half_light_speed / shape.frequency_hz);
  configuration.unambiguous_ranges = {range};
  configuration.effective_unambiguous_range = range;
  configuration.region_of_interest = {0, 0, shape.width, shape.height};
  configuration.tsfilter_preset_post = 0;
  configuration.mode_meta.integration_length = shape.integration_length_s;
  configuration.mode_meta.master_clock = 100e6f;
  const std::uint64_t component =
      (std::uint64_t{shape.lines_to_skip} * shape.width + std::uint64_t{shape.width} * shape.height) *
      shape.bytes_per_pixel;
  configuration.payload_size = component * phase_components * shape.microframes * shape.accumulation;
  return configuration;
}

sim::scene::sensor_setup sensor_for(const configuration_data_t& configuration, const payload_request& request) {
  const sim::mode_facts facts = facts_of(configuration);
  std::optional<sim::lens_intrinsics> lens;
  if (request.lens) {
    const auto& in = *request.lens;
    lens = sim::lens_intrinsics{in.fx, in.fy, in.cx, in.cy, {in.k1, in.k2, in.k3, in.k4, in.k5}};
  }
  const sim::frame_images images(lens);
  const auto integ_clk = static_cast<std::uint32_t>(std::lround(facts.integration_length * facts.master_clock));
  auto sensor = images.sensor_for(facts, integ_clk);
  const double nominal_us = facts.integration_length * 1e6;
  for (std::size_t u = 0; u < sensor.microframes.size(); ++u) {
    sensor.microframes[u].exposure_us =
        request.exposures_us.empty() ? nominal_us : request.exposures_us[std::min(u, request.exposures_us.size() - 1)];
  }
  if (request.format) sensor.format = *request.format;
  if (sensor.format == sim::scene::raw_format::container24) {
    // phasekit reads the container's top 16 of 24 bits and calls a value
    // saturated from 2^24 - 1 - (2200 << 8): the charge is rendered at that
    // scale.
    sensor.signal_gain *= container_scale;
    sensor.ambient_gain *= container_scale;
    sensor.full_scale = container_full_scale;
  }
  sensor.fisheye = request.fisheye;
  sensor.noise = request.noise;
  sensor.supersampling = request.supersampling;
  return sensor;
}

std::vector<std::uint8_t> build_payload(const configuration_data_t& configuration, const payload_request& request) {
  const auto sensor = sensor_for(configuration, request);
  sim::scene::check_sensor(sensor);
  const std::uint64_t parts = configuration.accumulation_size * configuration.number_of_microframes;
  if (parts == 0) throw std::invalid_argument("a mode without microframes has no payload");
  const std::uint64_t microframe_size = configuration.payload_size / parts;
  const std::size_t rendered = sim::scene::microframe_bytes(sensor);
  if (rendered > microframe_size) throw std::invalid_argument("the mode's microframe is smaller than its components");

  std::vector<std::uint8_t> payload(configuration.payload_size);
  const auto geometry = sim::scene::compute_geometry(request.scene, sensor);
  std::vector<std::uint8_t> microframe(rendered);
  for (std::uint64_t a = 0; a < configuration.accumulation_size; ++a) {
    for (std::uint64_t u = 0; u < configuration.number_of_microframes; ++u) {
      // Each accumulation is a frame of its own for the noise.
      const auto taps = sim::scene::sample_microframe(request.scene, sensor, geometry, u,
                                                      request.frame_number * configuration.accumulation_size + a);
      std::fill(microframe.begin(), microframe.end(), std::uint8_t{0});
      sim::scene::encode_microframe(sensor, taps, microframe);
      std::memcpy(payload.data() + (a * configuration.number_of_microframes + u) * microframe_size, microframe.data(),
                  rendered);
    }
  }
  return payload;
}

calibration_data_t image_calibration(const std::string& image) {
  const auto manifest = nlohmann::json::parse(*sim::embedded_file("manifest.json"));
  const auto found = sim::find_image(image);
  EXPECT_TRUE(found.has_value()) << image;
  if (!found) return {};
  for (const auto& entry : manifest.at("eeprom_images")) {
    if (entry.at("image") != image) continue;
    for (std::size_t s = 0; s < entry.at("slaves").size(); ++s) {
      for (const auto& record : entry.at("slaves")[s].at("records")) {
        if (record.at("kind") != "calibration") continue;
        const auto& rom = found->roms[s].bytes;
        const auto offset = record.at("offset").get<std::size_t>();
        const std::span<const std::uint8_t> bytes(rom.data() + offset, rom.size() - offset);
        return read_calibration_record(memory_block_source(bytes), nullptr).second;
      }
    }
  }
  ADD_FAILURE() << image << " has no calibration record";
  return {};
}

calibration_entry image_calibration_entry(const std::string& image, std::uint32_t uid) {
  tq720_error_details_t error{};
  const auto [ok, tables] = parse_calibration_error_tables(image_calibration(image), &error);
  EXPECT_TRUE(ok) << error.message;
  return tables.entry_for_uid(uid);
}

sim::scene::scene scene_for_calibration(sim::scene::scene scene, const calibration_entry& calibration,
                                        frame_temperatures temperatures) {
  if (!calibration.cyclic_errors.empty()) {
    const auto& coefficients = calibration.cyclic_errors.front().coefficients;
    std::array<float, 24> cyclic{};
    std::copy(coefficients.begin(), coefficients.end(), cyclic.begin());
    scene.errors.cyclic = cyclic;
  }
  for (const auto& gradient : calibration.gradient_errors) {
    if (gradient.enable == 0) continue;
    std::array<float, 21> map{};
    std::copy(gradient.coefficients.begin(), gradient.coefficients.end(), map.begin());
    scene.errors.gradient = map;
    break;
  }
  if (!calibration.temperature_errors.empty() && calibration.temperature_errors.front().kind == 1) {
    const auto& entry = calibration.temperature_errors.front();
    if (entry.first_values.size() >= 2 && entry.second_values.size() >= 2) {
      const auto& r = entry.first_values;
      const auto& c = entry.second_values;
      // The processor adds this offset; the scene carries its opposite.
      const float offset =
          std::trunc(((r[1] - temperatures.laser) * c[1] + (r[0] - temperatures.sensor) * c[0]) * radians_to_phase);
      scene.errors.phase_offset = -static_cast<double>(offset);
    }
  }
  if (calibration.parallax != 0) scene.emitter = parallax_emitter;
  return scene;
}

}  // namespace tessera::testing
