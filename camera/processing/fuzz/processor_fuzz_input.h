#pragma once

// What the processor fuzz targets read from their input besides the mode:
// a reader of plain values, the built-in presets document, a calibration,
// the camera properties, the lens and the frame's meta data.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "acquisition/frame_meta_data.h"
#include "filter_preset.h"
#include "preset_document.h"
#include "processing/calibration_tables.h"
#include "processing/processor.h"

namespace tessera::fuzzing {

// Reads values from the front of the input; zeros once it runs out.
class input_reader {
 public:
  explicit input_reader(std::span<const std::uint8_t> data) : data_(data) {}

  template <typename T>
  T next() {
    T value{};
    const std::size_t n = std::min(sizeof(T), data_.size());
    std::memcpy(&value, data_.data(), n);
    data_ = data_.subspan(n);
    return value;
  }
  std::span<const std::uint8_t> rest() const { return data_; }

 private:
  std::span<const std::uint8_t> data_;
};

// Every engine starts with the built-in presets; their document is read
// once.
inline const std::string& builtin_document() {
  static const std::string text = engine_test::preset_document(load_builtin_filter_presets()).dump();
  return text;
}

inline calibration_entry read_calibration(input_reader& in) {
  calibration_entry calibration;
  calibration.parallax = in.next<std::uint8_t>() % 2;
  const auto counts = in.next<std::uint8_t>();
  for (int k = 0; k < counts % 4; ++k) {
    cyclic_error_entry entry;
    entry.kind = in.next<std::uint8_t>() % 4;
    for (auto& value : entry.coefficients) value = in.next<float>();
    calibration.cyclic_errors.push_back(entry);
  }
  for (int k = 0; k < (counts >> 2) % 4; ++k) {
    gradient_error_entry entry;
    entry.enable = in.next<std::uint8_t>() % 2;
    for (auto& value : entry.coefficients) value = in.next<float>();
    calibration.gradient_errors.push_back(entry);
  }
  if ((counts & 16) != 0) {
    temperature_error_t entry;
    entry.kind = in.next<std::uint8_t>() % 2;
    entry.first_values = {in.next<float>(), in.next<float>()};
    entry.second_values = {in.next<float>(), in.next<float>()};
    calibration.temperature_errors.push_back(entry);
  }
  return calibration;
}

inline processing_properties read_properties(input_reader& in) {
  const auto bits = in.next<std::uint16_t>();
  processing_properties p;
  p.processing = 1;
  p.filtering = bits & 1;
  p.int16_depth = (bits >> 1) & 1;
  p.float_depth = (bits >> 2) & 1;
  p.confidence_filtering = (bits >> 3) & 1;
  p.radial_depth = (bits >> 4) & 1;
  p.x_and_y = (bits >> 5) & 1;
  p.fisheye = (bits >> 6) & 1;
  p.confidence_remapping = (bits >> 7) & 1;
  return p;
}

// The switches both processors read, from bits 0 to 6 of `flags`.
inline void apply_parameter_flags(configuration_data_t& c, unsigned flags) {
  auto& p = c.processor_parameters;
  p.accumulate_iq_hdr_enable = (flags & 1) != 0;
  p.accumulate_iq_hdr_sum_enable = (flags & 2) != 0;
  p.color_dependency_correction_enable = (flags & 4) != 0;
  p.confidence_saturation_filling_enable = (flags & 8) != 0;
  p.depth_integration_correction_enable = (flags & 16) != 0;
  p.confidence_filtering_output_enable = (flags & 32) != 0;
  c.detect_blk_parameters.enable_detect = (flags & 64) != 0;
}

inline phasekit_intrinsics_t read_lens(input_reader& in) {
  phasekit_intrinsics_t lens{};
  for (float* value : {&lens.fx, &lens.fy, &lens.cx, &lens.cy, &lens.k1, &lens.k2, &lens.k3, &lens.k4, &lens.k5}) {
    *value = in.next<float>();
  }
  return lens;
}

inline orla_meta_data read_meta(input_reader& in) {
  orla_meta_data meta;
  meta.laser_temperature = in.next<float>();
  meta.sensor_temperature = in.next<float>();
  meta.extra_data.exposure = in.next<std::int32_t>();
  return meta;
}

inline std::span<const std::uint8_t> document_bytes() {
  const auto& document = builtin_document();
  return std::span(reinterpret_cast<const std::uint8_t*>(document.data()), document.size());
}

// The rest of the input after the mode (calibration, lens, properties,
// frame meta data, mirror mode, then the payload) through configure and two
// frames with their blockage checks. Aborts when configure's answer and its
// error record disagree.
inline void run_frames(processor& target, configuration_data_t configuration, input_reader& in) {
  const calibration_entry calibration = read_calibration(in);
  const phasekit_intrinsics_t lens = read_lens(in);
  const processing_properties properties = read_properties(in);
  const orla_meta_data meta = read_meta(in);
  const std::int32_t mirror = in.next<std::uint8_t>() % 5;
  const auto payload = in.rest();
  const std::vector<std::uint8_t> frame(payload.begin(), payload.end());
  configuration.payload_size = frame.size();

  tq720_error_details_t error{};
  const bool configured = target.configure(configuration, calibration, lens, properties, document_bytes(), &error);
  if (configured != (error.code == 0)) std::abort();
  if (!configured) return;
  for (int k = 0; k < 2; ++k) {
    target.process(configuration, calibration, frame.data(), meta, properties, mirror, &error);
    target.detect_blockage(configuration, meta);
  }
}

}  // namespace tessera::fuzzing
