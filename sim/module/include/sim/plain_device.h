#pragma once

// A further I2C device of a module (an illumination driver and the like): it
// takes writes at any address width, records them, and reads back what was
// last written.

#include <cstdint>
#include <map>
#include <vector>

#include "sim/i2c_device.h"

namespace sim {

struct device_write {
  std::uint32_t address = 0;
  unsigned width = 0;
  std::vector<std::uint8_t> bytes;
};

class plain_device final : public i2c_device {
 public:
  i2c_result read(std::uint32_t address, unsigned width, std::span<std::uint8_t> out) override;
  i2c_result write(std::uint32_t address, unsigned width, std::span<const std::uint8_t> data) override;

  std::vector<device_write> writes() const { return writes_; }

 private:
  std::map<std::uint32_t, std::uint8_t> bytes_;
  std::vector<device_write> writes_;
};

}  // namespace sim
