#pragma once

// The sensor of each family as its sensor file (data/sensors/<type>.json,
// read through sim_sensor_map) describes it: its register map, reset values
// and the further I2C devices beside it.

#include <string_view>

#include "sim/sensor.h"
#include "sim/sensor_map.h"

namespace sim {

// Read once per sensor type and kept. Both throw std::runtime_error naming
// the file when it cannot be read.
const sensor_map& sensor_file_map(std::string_view sensor_type);
const sensor_description& sensor_file_description(std::string_view sensor_type);

}  // namespace sim
