#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

#include "sim/sensor_map.h"

namespace bundlegen {

// The sensor maps of data/sensors/, each read once, by the software id of a
// module that carries the sensor; a map that does not read is a source_error.
struct sensor_maps {
  std::filesystem::path data_root;
  std::map<std::string, sim::sensor_map> loaded;

  const sim::sensor_map& of(std::uint32_t software_id);
};

}  // namespace bundlegen
