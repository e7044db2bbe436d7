/*
 * Splits an I2C value into bytes and writes them to the image its slave selects.
 */
#include "sim/sensor_bus.h"

#include <vector>

namespace sim {

void sensor_bus::i2c_write(std::uint8_t slave, std::uint32_t address, std::uint32_t value, unsigned value_size) {
  std::vector<std::uint8_t> bytes;
  for (unsigned index = 0; index < value_size; ++index) {
    // Index 4 wraps to shift 0, as shifting by 32 is undefined.
    bytes.push_back(static_cast<std::uint8_t>(value >> (8 * index % 32)));
  }
  auto& image = slave == sensor_alias_slave ? sensor : devices[slave];
  image.write_bytes(address, bytes);
}

}  // namespace sim
