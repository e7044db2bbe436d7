#pragma once

// The sensor of each family as its sensor file (data/sensors/<type>.json,
// read through sim_sensor_map) describes it: reset values and the further
// I2C devices beside it.

#include <string_view>

#include "sim/sensor.h"

namespace sim {

// Read once per sensor type and kept. Throws std::runtime_error naming the
// file when it cannot be read.
const sensor_description& sensor_file_description(std::string_view sensor_type);

}  // namespace sim
