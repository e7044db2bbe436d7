#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "config/records/mode_meta_data.h"
#include "config/records/parameter_records.h"

namespace tessera {

// One streaming mode of one device, complete: identity, geometry, timing,
// derived sizes and rates, sequence paths and the preset parameters.
struct configuration_data_t {
  bool is_calibrated = false;
  std::uint32_t uid = 0;
  std::uint32_t native_width = 0;
  std::uint32_t native_height = 0;
  std::uint32_t number_of_frame_chunks = 0;
  std::uint64_t bytes_per_pixel = 0;
  std::int32_t stream_type = -1;
  std::uint32_t number_of_microframes = 0;
  std::uint32_t number_of_components = 0;
  float user_frame_rate = 0.0f;
  float real_frame_rate = 0.0f;
  float effective_unambiguous_range = 0.0f;
  std::vector<std::uint64_t> phase_steps;
  std::vector<float> modulation_frequencies;
  std::vector<float> unambiguous_ranges;
  std::vector<std::uint32_t> available_exposures;
  std::uint64_t payload_size = 0;
  std::uint64_t accumulation_size = 0;
  std::string start_sequence;
  std::string stop_sequence;
  std::string csv_handoffs_prefix;
  std::string name;
  roi_t region_of_interest;
  std::uint32_t tsfilter_preset_pre_low_fmod = 8;
  std::uint32_t tsfilter_preset_pre_high_fmod = 9;
  std::uint32_t tsfilter_preset_post = 65535;
  std::uint32_t take_as_stored = 0;
  mode_meta_data_t mode_meta;
  processor_parameters_t processor_parameters;
  auto_exposure_parameters_t auto_exposure_parameters;
  auto_exposure_extension_t auto_exposure_extension;
  ambient_parameters_t ambient_parameters;
  detect_blk_parameters_t detect_blk_parameters;
  // 0 default frame-rate update allowed, 2 auto exposure available, 3
  // tap-offset estimate, 4 configuration move allowed; -1 anything else.
  std::vector<std::int32_t> features;
  std::uint32_t meta_frames = 0;
  std::uint32_t lines_to_skip = 0;
  bool depth_conversion_enable = true;
  std::vector<std::uint32_t> compatible_uids;
  std::uint32_t calibration_uid = 0;
  bool uid_assign_to_swid = false;

  bool operator==(const configuration_data_t&) const = default;
};

// Whether the mode's features list holds `feature`.
inline bool has_feature(const configuration_data_t& configuration, std::int32_t feature) {
  return std::ranges::find(configuration.features, feature) != configuration.features.end();
}

// One line a field, for logs and the device-information tool.
std::string configuration_text(const configuration_data_t& configuration);

}  // namespace tessera
