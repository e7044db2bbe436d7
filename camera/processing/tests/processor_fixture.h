#pragma once

// What the single-frequency processor tests share: the camera's presets
// document, property sets, a frame's meta data, and processing a built
// payload in one call.

#include <cstdint>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "acquisition/frame_meta_data.h"
#include "filter_preset.h"
#include "payload_builder.h"
#include "preset_document.h"
#include "processing/single_frequency_processor.h"
#include "source_paths.h"

namespace tessera::testing {

// The presets document the camera hands its processors.
inline std::vector<std::uint8_t> camera_presets_document() {
  std::ifstream file(std::string(TQ_BUNDLE_DIR) + "/tq280_filter_presets.json", std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

inline processing_properties depth_properties(bool int16, bool float_depth, bool x_and_y, bool radial,
                                              bool filtering = false) {
  processing_properties properties;
  properties.processing = 1;
  properties.filtering = filtering ? 1 : 0;
  properties.int16_depth = int16 ? 1 : 0;
  properties.float_depth = float_depth ? 1 : 0;
  properties.x_and_y = x_and_y ? 1 : 0;
  properties.radial_depth = radial ? 1 : 0;
  return properties;
}

inline orla_meta_data frame_meta(std::int32_t exposure_us, float laser = 25.0f, float sensor = 25.0f) {
  orla_meta_data meta;
  meta.extra_data.exposure = exposure_us;
  meta.laser_temperature = laser;
  meta.sensor_temperature = sensor;
  return meta;
}

// A lens whose rays the scene and the processor share.
inline phasekit_intrinsics_t pinhole_for(const configuration_data_t& configuration) {
  phasekit_intrinsics_t lens{};
  lens.unused[0] = configuration.native_width;
  lens.unused[1] = configuration.native_height;
  lens.fx = lens.fy = 0.75f * static_cast<float>(configuration.native_width);
  lens.cx = 0.5f * static_cast<float>(configuration.native_width - 1);
  lens.cy = 0.5f * static_cast<float>(configuration.native_height - 1);
  return lens;
}

template <typename T>
std::vector<T> plane_values(const processor_plane& plane) {
  const auto* data = static_cast<const T*>(plane.data);
  return std::vector<T>(data, data + plane.count);
}

// The built-in presets with preset 1 binning by 5: the chain refuses a
// frame whose width 5 does not divide.
inline std::string failing_chain_document() {
  auto presets = load_builtin_filter_presets();
  for (auto& preset : presets) {
    if (preset.id != 1) continue;
    preset.binning.enabled = true;
    preset.binning.num_h = 5;
    preset.binning.num_v = 5;
  }
  return engine_test::preset_document(presets).dump();
}

}  // namespace tessera::testing
