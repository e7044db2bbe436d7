#pragma once

// The module families the simulation can plug.

#include <cstdint>
#include <span>
#include <string_view>

namespace sim {

struct family_info {
  std::string_view name;           // tq720a, tq280, tq590a
  std::string_view sensor_type;    // tq720, tq280, tq590: the sensor file's name
  std::string_view default_image;  // the good EEPROM image of the family
  int width = 0;                   // native image size
  int height = 0;
};

std::span<const family_info> families();
const family_info* find_family(std::string_view name);

// The I2C slave at which a module's sensor answers, by the upper half of its
// software id; 0x10 for ids outside the table.
std::uint8_t sensor_slave_for(std::uint32_t software_id);

}  // namespace sim
