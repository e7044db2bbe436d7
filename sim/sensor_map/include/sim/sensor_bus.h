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

  // Writes `value_size` bytes of `value` at `address` of the slave, least
  // significant first, as the USB control object sends an I2C write; a size
  // above 4 repeats the value's bytes. Into the big-endian sensor registers
  // this lands byte-reversed, so sequences set sensor fields with
  // set_register instead.
  void i2c_write(std::uint8_t slave, std::uint32_t address, std::uint32_t value, unsigned value_size);
};

}  // namespace sim
