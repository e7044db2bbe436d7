// A small single-frequency mode, its calibration, lens, processor
// parameters, properties and frame, all from the input, through configure,
// process and the blockage check: whatever they hold, configure accepts or
// refuses with a record, and process reads only the payload and writes only
// its planes.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "filter_preset.h"
#include "preset_document.h"
#include "processing/single_frequency_processor.h"

namespace {

using namespace tessera;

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
const std::string& builtin_document() {
  static const std::string text = engine_test::preset_document(load_builtin_filter_presets()).dump();
  return text;
}

configuration_data_t read_mode(input_reader& in) {
  configuration_data_t c;
  c.uid = 0x7001;
  c.native_width = in.next<std::uint8_t>() % 40 + 1;
  c.native_height = in.next<std::uint8_t>() % 30 + 1;
  c.bytes_per_pixel = in.next<std::uint8_t>() % 6;
  c.number_of_microframes = in.next<std::uint8_t>() % 3;
  c.accumulation_size = in.next<std::uint8_t>() % 4;
  c.number_of_components = in.next<std::uint8_t>() % 7;
  c.lines_to_skip = in.next<std::uint8_t>() % 3;
  for (int k = 0; k < 4; ++k) c.phase_steps.push_back(in.next<std::uint8_t>() % 8);
  auto& p = c.processor_parameters;
  const auto flags = in.next<std::uint8_t>();
  p.accumulate_iq_hdr_enable = (flags & 1) != 0;
  p.accumulate_iq_hdr_sum_enable = (flags & 2) != 0;
  p.color_dependency_correction_enable = (flags & 4) != 0;
  p.confidence_saturation_filling_enable = (flags & 8) != 0;
  p.depth_integration_correction_enable = (flags & 16) != 0;
  p.confidence_filtering_output_enable = (flags & 32) != 0;
  c.detect_blk_parameters.enable_detect = (flags & 64) != 0;
  p.accumulate_iq_hdr_short_microframe_index = in.next<std::uint8_t>() % 3;
  p.accumulate_iq_hdr_long_microframe_index = in.next<std::uint8_t>() % 3;
  for (auto& point : p.color_dependency_correction_control_points_single) point = in.next<float>();
  p.depth_integration_correction_slope = in.next<float>();
  c.unambiguous_ranges = {in.next<float>()};
  c.effective_unambiguous_range = in.next<float>();
  c.region_of_interest = {in.next<std::uint8_t>(), in.next<std::uint8_t>(), in.next<std::uint8_t>(),
                          in.next<std::uint8_t>()};
  c.detect_blk_parameters.roi = {in.next<std::uint8_t>(), in.next<std::uint8_t>(), in.next<std::uint8_t>(),
                                 in.next<std::uint8_t>()};
  static constexpr std::uint32_t presets[] = {0, 1, 2, 3, 65535};
  c.tsfilter_preset_post = presets[in.next<std::uint8_t>() % 5];
  c.mode_meta.integration_length = in.next<float>();
  c.auto_exposure_parameters.algo_id = 7;  // the auto exposure has a target of its own
  return c;
}

calibration_entry read_calibration(input_reader& in) {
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

processing_properties read_properties(input_reader& in) {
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  input_reader in(std::span(data, size));
  configuration_data_t configuration = read_mode(in);
  const calibration_entry calibration = read_calibration(in);
  phasekit_intrinsics_t lens{};
  for (float* value : {&lens.fx, &lens.fy, &lens.cx, &lens.cy, &lens.k1, &lens.k2, &lens.k3, &lens.k4, &lens.k5}) {
    *value = in.next<float>();
  }
  const processing_properties properties = read_properties(in);
  orla_meta_data meta;
  meta.laser_temperature = in.next<float>();
  meta.sensor_temperature = in.next<float>();
  meta.extra_data.exposure = in.next<std::int32_t>();
  const std::int32_t mirror = in.next<std::uint8_t>() % 5;
  const auto payload = in.rest();
  const std::vector<std::uint8_t> frame(payload.begin(), payload.end());
  configuration.payload_size = frame.size();

  const auto& document = builtin_document();
  single_frequency_processor processor({});
  tq720_error_details_t error{};
  const bool configured =
      processor.configure(configuration, calibration, lens, properties,
                          std::span(reinterpret_cast<const std::uint8_t*>(document.data()), document.size()), &error);
  if (configured != (error.code == 0)) std::abort();
  if (!configured) return 0;
  for (int k = 0; k < 2; ++k) {
    processor.process(configuration, calibration, frame.data(), meta, properties, mirror, &error);
    processor.detect_blockage(configuration, meta);
  }
  return 0;
}
