#pragma once

// What a register sequence reaches on a module: the sensor's register image
// (field writes, and I2C writes to the sensor alias slave 0x80) and one
// image per further I2C slave. Sequences are folded into it by the bundle
// generator's checks and by the tests.

#include <cstdint>
#include <map>
#include <span>

#include "sim/register_image.h"

namespace sim {

struct sensor_bus {
  static constexpr std::uint8_t sensor_alias_slave = 0x80;

  register_image sensor;
  std::map<std::uint8_t, register_image> devices;

  // Writes `value_size` bytes of `value`, most significant first, at
  // `address` of the slave. Sizes above 4 are padded with leading zeros.
  void i2c_write(std::uint8_t slave, std::uint32_t address, std::uint32_t value, unsigned value_size);
};

}  // namespace sim
