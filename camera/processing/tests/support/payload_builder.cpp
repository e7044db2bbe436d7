/*
 * Turns a mode configuration and a scene into the raw bytes of a simulated camera frame, and
 * supplies the configurations, filter presets, calibrations and scenes that go with it. A
 * configuration comes from the built-in bundle or is made by hand from a mode_shape; sensor_for
 * translates it, through facts_of, into the simulator's sensor, and build_payload renders the
 * scene through that sensor one microframe at a time. To put calibration errors into a payload,
 * pass the scene through scene_for_calibration before building. The functions keep no state of
 * their own between calls.
 */
#include "payload_builder.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <numeric>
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
// Comes to 16214014 in 24-bit counts: 16777215 less 563200 less 1.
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
  // Both lists must hold exactly one entry per component of each microframe. If either length
  // differs, both are ignored and the whole mode falls back to a single frequency.
  if (meta.modulation_frequencies.size() == slots && meta.phase_steps.size() == slots) {
    facts.frequencies.assign(meta.modulation_frequencies.begin(), meta.modulation_frequencies.end());
    facts.phase_steps.assign(meta.phase_steps.begin(), meta.phase_steps.end());
  } else {
    const double frequency =
        configuration.modulation_frequencies.empty() ? 0.0 : configuration.modulation_frequencies[0];
    facts.frequencies.assign(slots, frequency);
    // With four components and two microframes the eight slots get 0, 90, 180, 270, 0, 90, 180,
    // 270 degrees. With no components there are no slots, so the modulo by zero is not reached.
    for (std::size_t s = 0; s < slots; ++s)
      facts.phase_steps.push_back(90.0 * static_cast<double>(s % facts.components));
  }
  facts.integration_length = meta.integration_length;
  facts.master_clock = meta.master_clock;
  return facts;
}

}  // namespace

configuration_data_t bundle_configuration(std::uint32_t uid, std::uint32_t software_id) {
  // Adapts the in-memory reader to the one-argument callable the handler takes; the reader's
  // second argument is fixed to null.
  const sequence_meta_reader sequence_meta = [](std::span<const std::uint8_t> bytes) {
    return read_sequence_meta_data_from_memory(bytes, nullptr);
  };
  tq720_configuration_handler handler("");
  if (!handler.load_configurations(sequence_meta, {}, software_id, nullptr)) {
    throw std::runtime_error("the built-in bundle has no modes for this software id");
  }
  return handler.configuration_for_uid(uid);
}

std::vector<std::uint8_t> bundle_filter_presets() {
  tq720_configuration_handler handler("");
  auto document = handler.reader().read("tq280_filter_presets.json");
  if (!document.ok) throw std::runtime_error("the built-in bundle has no filter presets");
  // The move is needed: bytes is a member of a local, not a local itself, so a plain return would
  // copy the document.
  return std::move(document.bytes);
}

std::vector<std::uint8_t> test_presets_document() {
  const auto bytes = bundle_filter_presets();
  auto document = nlohmann::json::parse(bytes.begin(), bytes.end());
  auto& presets = document.at("tq280_filter_presets").at("presets");
  // A copy, not a reference into presets: the push_back calls below may reallocate the array and
  // would leave a reference dangling. It starts as JSON null, which is how a missing preset 3 is
  // noticed after the loop.
  nlohmann::json base;
  for (const auto& preset : presets) {
    if (preset.at("id") == 3) base = preset;
  }
  if (base.is_null()) throw std::runtime_error("the bundle's filter presets lack preset 3");
  // Works on a fresh copy of preset 3 each time, so changes don't add up from one test preset to
  // the next. The copy goes into the parsed document itself, which is what gets dumped at the end.
  const auto add = [&](std::uint32_t id, const char* name, const std::function<void(nlohmann::json&)>& change) {
    auto preset = base;
    preset["id"] = id;
    preset["name"] = name;
    change(preset.at("filters"));
    presets.push_back(std::move(preset));
  };
  const auto binning = [](int factor) {
    // The factor is captured by value because the returned lambda outlives this call's parameter.
    return [factor](nlohmann::json& filters) {
      // Throws if preset 3 has no binning group, so a renamed group fails here rather than
      // yielding a preset that changes nothing.
      auto& group = filters.at("binning");
      group["enabled"] = true;
      group["subsampling"] = true;
      group["num_h"] = factor;
      group["num_v"] = factor;
    };
  };
  add(test_preset::binning_2x2, "test_binning_2x2", binning(2));
  add(test_preset::binning_3x3, "test_binning_3x3", binning(3));
  add(test_preset::highly_reflective, "test_highly_reflective", [](nlohmann::json& filters) {
    // Assigning through operator[] replaces the whole group, or creates it if preset 3 has none;
    // other settings the group had are gone. The presets that use at() change single keys and keep
    // the rest.
    filters["highly_reflective_aliased_pixels_detection"] = {
        {"enabled", true}, {"max_reflectance_low", 10000.0}, {"max_reflectance_high", 1000.0}};
    filters["invalid_pixel_categorization"] = {{"enabled", true}};
  });
  add(test_preset::saturation_filling, "test_saturation_filling",
      [](nlohmann::json& filters) { filters.at("saturation_filling")["enabled_on_confidence"] = true; });
  add(test_preset::match_invalid_unfilled, "test_match_invalid_unfilled", [](nlohmann::json& filters) {
    filters.at("saturation_filling")["enabled"] = false;
    filters["match_invalid_depth_with_null_confidence"] = {{"enabled", true}};
  });
  const std::vector<std::pair<std::uint32_t, const char*>> iq_filters{{test_preset::body, "body"},
                                                                      {test_preset::anisotropic, "anisotropic"},
                                                                      {test_preset::epsilon, "epsilon"},
                                                                      {test_preset::median, "median"}};
  for (const auto& [id, only] : iq_filters) {
    // Switches one group on and the other three off, whatever preset 3 had. The name is held as a
    // std::string so that the comparison with group is by text; two char pointers would be
    // compared by address. Capturing iq_filters by reference is fine since add runs the change
    // before it returns.
    add(id, (std::string("test_") + only).c_str(), [only = std::string(only), &iq_filters](nlohmann::json& filters) {
      for (const auto& [other_id, group] : iq_filters) filters.at(group)["enabled"] = group == only;
    });
  }
  const std::string text = document.dump(2);
  return {text.begin(), text.end()};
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
  // The list needs one frequency for each of shape.microframes. Otherwise the per-component lists
  // built here miss the length facts_of expects, and the simulator renders everything at the first
  // distinct frequency.
  if (!shape.microframe_frequencies_hz.empty()) {
    // The simulated module renders each microframe at its own frequency.
    auto& meta = configuration.mode_meta;
    // Starts again from empty so that the list grows by 0, 1, 2, 3 for each microframe. These are
    // positions; the mode record's steps below are the same positions in degrees.
    configuration.phase_steps.clear();
    for (const float frequency : shape.microframe_frequencies_hz) {
      for (std::uint32_t k = 0; k < phase_components; ++k) {
        configuration.phase_steps.push_back(k);
        meta.modulation_frequencies.push_back(frequency);
        meta.phase_steps.push_back(90.0f * static_cast<float>(k));
      }
    }
    auto distinct = shape.microframe_frequencies_hz;
    // Sorting comes first because std::unique drops adjacent duplicates only: 40.8, 61.2, 40.8,
    // 61.2 MHz becomes 40.8, 40.8, 61.2, 61.2 and then 40.8, 61.2.
    std::sort(distinct.begin(), distinct.end());
    distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
    configuration.modulation_frequencies = distinct;
  }
  for (const float frequency : configuration.modulation_frequencies) {
    // Range in metres before the phase wraps, the light going out and back: about 1.499 m at 100
    // MHz. The frequency must not be zero.
    configuration.unambiguous_ranges.push_back(static_cast<float>(half_light_speed / frequency));
  }
  const auto& frequencies = configuration.modulation_frequencies;
  // Two frequencies wrap together at their greatest common divisor: 40.8 and 61.2 MHz share 20.4
  // MHz, giving about 7.35 m. std::gcd takes integers, hence the casts from whole hertz. With one
  // frequency, or more than two, the first range is used; in a sorted list that is the longest.
  configuration.effective_unambiguous_range =
      frequencies.size() == 2
          ? static_cast<float>(half_light_speed / std::gcd(static_cast<std::uint32_t>(frequencies[0]),
                                                           static_cast<std::uint32_t>(frequencies[1])))
          : configuration.unambiguous_ranges.front();
  configuration.region_of_interest = shape.region.width == 0 ? roi_t{0, 0, shape.width, shape.height} : shape.region;
  configuration.tsfilter_preset_post = 0;
  configuration.mode_meta.integration_length = shape.integration_length_s;
  configuration.mode_meta.master_clock = 100e6f;
  // Bytes of one component, skipped lines included. The first factors are widened to 64 bits so
  // the products are not formed in 32. The default shape gives 64 x 48 x 2 = 6144 bytes, and a
  // payload of four components, 24576.
  const std::uint64_t component =
      (std::uint64_t{shape.lines_to_skip} * shape.width + std::uint64_t{shape.width} * shape.height) *
      shape.bytes_per_pixel;
  configuration.payload_size = component * phase_components * shape.microframes * shape.accumulation;
  return configuration;
}

mode_shape two_frequency_shape(std::uint32_t width, std::uint32_t height, frequency_pair pair,
                               two_frequency_layout layout) {
  mode_shape shape;
  shape.width = width;
  shape.height = height;
  switch (layout) {
    case two_frequency_layout::plain:
      shape.microframe_frequencies_hz = {pair.low_hz, pair.high_hz};
      break;
    case two_frequency_layout::accumulated:
      // The four microframes are repeated for each accumulation, so a payload of this layout holds
      // eight.
      shape.accumulation = 2;
      shape.microframe_frequencies_hz = {pair.low_hz, pair.high_hz, pair.low_hz, pair.high_hz};
      break;
    case two_frequency_layout::iq_hdr:
      shape.microframe_frequencies_hz = {pair.low_hz, pair.high_hz, pair.high_hz};
      break;
  }
  // Taken from the list, which keeps the two in step as hand_made_configuration needs; adding a
  // layout above requires no count.
  shape.microframes = static_cast<std::uint32_t>(shape.microframe_frequencies_hz.size());
  return shape;
}

// The layout sets nothing but the HDR switch here, so it must be the one the shape was made with.
// A mismatch would have the processor combine microframes that were not laid out for it.
configuration_data_t two_frequency_configuration(const mode_shape& shape, two_frequency_layout layout) {
  auto configuration = hand_made_configuration(shape);
  configuration.uid = 0x7002;
  // Frequency 1 from microframes 1 (long) and 2 (short): the defaults of the
  // processor parameters.
  configuration.processor_parameters.accumulate_iq_hdr_enable = layout == two_frequency_layout::iq_hdr;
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
  // Integration time in master clocks: 500 us at 100 MHz is 50000. Rounding keeps a product that
  // lands just under a whole number from losing a clock.
  const auto integ_clk = static_cast<std::uint32_t>(std::lround(facts.integration_length * facts.master_clock));
  auto sensor = images.sensor_for(facts, integ_clk);
  const double nominal_us = facts.integration_length * 1e6;
  // A list shorter than the microframes repeats its last value: 500 and 100 us over three
  // microframes give 500, 100, 100. A single value therefore applies to the whole mode.
  for (std::size_t u = 0; u < sensor.microframes.size(); ++u) {
    sensor.microframes[u].exposure_us =
        request.exposures_us.empty() ? nominal_us : request.exposures_us[std::min(u, request.exposures_us.size() - 1)];
  }
  // Must come before the container24 test, so that a format asked for in the request gets the
  // container's gains and full scale too.
  if (request.format) sensor.format = *request.format;
  if (sensor.format == sim::scene::raw_format::container24) {
    // phasekit reads the container's top 16 of 24 bits and calls a value
    // saturated from 2^24 - 1 - (2200 << 8): the charge is rendered at that
    // scale.
    sensor.signal_gain *= container_scale;
    // Scaled by the same factor as the signal, which keeps the ratio of ambient light to signal
    // unchanged.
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
  // Microframes in the whole payload. Zero has to be refused before the division that derives the
  // size of one.
  const std::uint64_t parts = configuration.accumulation_size * configuration.number_of_microframes;
  if (parts == 0) throw std::invalid_argument("a mode without microframes has no payload");
  const std::uint64_t microframe_size = configuration.payload_size / parts;
  const std::size_t rendered = sim::scene::microframe_bytes(sensor);
  // A microframe slot may be larger than what is rendered, and the excess stays zero from the
  // payload's initialisation. The other way round, copies would run into the next slot and past
  // the end of the last.
  if (rendered > microframe_size) throw std::invalid_argument("the mode's microframe is smaller than its components");

  std::vector<std::uint8_t> payload(configuration.payload_size);
  // Computed once and shared by the whole payload, as neither the scene nor the sensor changes
  // between microframes.
  const auto geometry = sim::scene::compute_geometry(request.scene, sensor);
  std::vector<std::uint8_t> microframe(rendered);
  for (std::uint64_t a = 0; a < configuration.accumulation_size; ++a) {
    for (std::uint64_t u = 0; u < configuration.number_of_microframes; ++u) {
      // Each accumulation is a frame of its own for the noise.
      const auto taps = sim::scene::sample_microframe(request.scene, sensor, geometry, u,
                                                      request.frame_number * configuration.accumulation_size + a);
      // The buffer is reused, so it is cleared to keep the previous microframe out of any byte the
      // encoder does not write.
      std::fill(microframe.begin(), microframe.end(), std::uint8_t{0});
      sim::scene::encode_microframe(sensor, taps, microframe);
      // Slots run through the microframes of one accumulation before the next begins: with four
      // microframes, accumulation 1, microframe 2 is slot 6.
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
  // EXPECT_TRUE records a failure but carries on, so the missing image still has to be turned away
  // before it is dereferenced.
  if (!found) return {};
  for (const auto& entry : manifest.at("eeprom_images")) {
    if (entry.at("image") != image) continue;
    for (std::size_t s = 0; s < entry.at("slaves").size(); ++s) {
      // The manifest's slaves and the image's ROMs are matched by index. The first calibration
      // record met in that order is returned, and later ones are not looked at.
      for (const auto& record : entry.at("slaves")[s].at("records")) {
        if (record.at("kind") != "calibration") continue;
        const auto& rom = found->roms[s].bytes;
        const auto offset = record.at("offset").get<std::size_t>();
        // Runs from the record to the end of the ROM, since no record length is taken from the
        // manifest. It views the bytes held by found, which lives until the function returns.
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
  // A table that fails to parse marks the test failed, yet the lookup below still runs and its
  // result is returned.
  EXPECT_TRUE(ok) << error.message;
  return tables.entry_for_uid(uid);
}

calibration_entry calibration_with_errors(std::int32_t cyclic_kind, std::size_t entries) {
  calibration_entry calibration;
  calibration.parallax = 1;
  cyclic_error_entry cyclic;
  cyclic.kind = cyclic_kind;
  cyclic.coefficients[0] = 120.0f;  // a1: phase units
  cyclic.coefficients[3] = -40.0f;  // b2
  cyclic.coefficients[6] = 15.0f;   // a4
  gradient_error_entry gradient;
  gradient.enable = 1;
  gradient.coefficients[0] = 60.0f;
  gradient.coefficients[3] = 80.0f;  // u^2
  gradient.coefficients[5] = 50.0f;  // v^2
  calibration.cyclic_errors.assign(entries, cyclic);
  calibration.gradient_errors.assign(entries, gradient);
  // Kind 1 with two reference temperatures and two slopes, the sensor's first and the laser's
  // second, as scene_for_calibration reads them. At 25 degrees for both, the offset is zero.
  calibration.temperature_errors.assign(entries, {1, {25.0f, 25.0f}, {0.002f, 0.004f}});
  return calibration;
}

sim::scene::scene wall_at(double distance_mm, double reflectivity) {
  sim::scene::scene scene;
  // Millimetres become the scene's metres, so 1500 gives a plane at z = 1.5. The camera looks
  // along +z, and (0, 0, -1) points back at it.
  scene.planes.push_back({{0.0, 0.0, distance_mm / 1000.0}, {0.0, 0.0, -1.0}, reflectivity});
  return scene;
}

namespace {

// A box facing the camera at `near_mm`, 100 mm deep, filling the central
// `fraction` of the view of a lens of focal length 0.75 x width (the
// half-width of the view at depth z is z / 1.5).
sim::scene::box centred_box(double near_mm, double fraction, double reflectivity = 1.0) {
  const double z = near_mm / 1000.0;
  const double half_x = fraction * z / 1.5;
  // Keeps the same fraction vertically for a 4:3 image such as 64 x 48. For the 60 mm box of
  // fraction 0.15, half_x is 6 mm and half_y 4.5 mm.
  const double half_y = half_x * 0.75;
  return {{-half_x, -half_y, z}, {half_x, half_y, z + 0.1}, reflectivity};
}

}  // namespace

// The box is 100 mm deep, so the wall should be more than box_mm + 100 away for the box to stand
// clear of it.
sim::scene::scene wall_with_near_box(double wall_mm, double box_mm, double box_fraction) {
  auto scene = wall_at(wall_mm);
  scene.boxes.push_back(centred_box(box_mm, box_fraction));
  return scene;
}

sim::scene::scene wall_with_saturated_patch(double wall_mm) {
  // Half the reflectivity of the box, which keeps the default of 1.
  auto scene = wall_at(wall_mm, 0.5);
  scene.boxes.push_back(centred_box(60.0, 0.15));
  return scene;
}

sim::scene::scene patch_on_dark_background(double wall_mm, double patch_fraction) {
  sim::scene::scene scene;
  scene.boxes.push_back(centred_box(wall_mm, patch_fraction));
  return scene;
}

sim::scene::scene scene_for_calibration(sim::scene::scene scene, const calibration_entry& calibration,
                                        frame_temperatures temperatures) {
  if (!calibration.cyclic_errors.empty()) {
    // Only the first entry is used, so tables that differ by frequency are not told apart. The
    // array is zero-filled and has room for 24 coefficients, the most an entry may hold.
    const auto& coefficients = calibration.cyclic_errors.front().coefficients;
    std::array<float, 24> cyclic{};
    std::copy(coefficients.begin(), coefficients.end(), cyclic.begin());
    scene.errors.cyclic = cyclic;
  }
  for (const auto& gradient : calibration.gradient_errors) {
    // Disabled entries are passed over and the search stops at the first enabled one; if there is
    // none, the scene keeps the gradient it came with.
    if (gradient.enable == 0) continue;
    std::array<float, 21> map{};
    std::copy(gradient.coefficients.begin(), gradient.coefficients.end(), map.begin());
    scene.errors.gradient = map;
    break;
  }
  if (!calibration.temperature_errors.empty() && calibration.temperature_errors.front().kind == 1) {
    const auto& entry = calibration.temperature_errors.front();
    // Both lists are indexed at 0 and 1 below. With fewer values the scene's phase offset is left
    // as it was.
    if (entry.first_values.size() >= 2 && entry.second_values.size() >= 2) {
      const auto& r = entry.first_values;
      const auto& c = entry.second_values;
      // The processor adds this offset; the scene carries its opposite.
      const float offset =
          std::trunc(((r[1] - temperatures.laser) * c[1] + (r[0] - temperatures.sensor) * c[0]) * radians_to_phase);
      // With the tables of calibration_with_errors, laser 35 and sensor 30 degrees, the sum is -10
      // x 0.004 - 5 x 0.002 = -0.05. Scaled, that is about -260.8, truncated towards zero to -260,
      // and the scene gets +260.
      scene.errors.phase_offset = -static_cast<double>(offset);
    }
  }
  if (calibration.parallax != 0) scene.emitter = parallax_emitter;
  return scene;
}

}  // namespace tessera::testing
