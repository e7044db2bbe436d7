#pragma once

// One EEPROM chip of a module: 4096 bytes, blank 0xFF, read-only for the host.

#include <array>
#include <cstdint>
#include <span>

#include "sim/i2c_device.h"

namespace sim {

class eeprom final : public i2c_device {
 public:
  static constexpr std::size_t size = 4096;

  // `contents` longer than the chip is cut to it; shorter leaves the rest blank.
  explicit eeprom(std::span<const std::uint8_t> contents);

  i2c_result read(std::uint32_t address, unsigned width, std::span<std::uint8_t> out) override;
  // The library never writes an EEPROM: a write is a routing fault.
  i2c_result write(std::uint32_t address, unsigned width, std::span<const std::uint8_t> data) override;

  std::span<const std::uint8_t> contents() const { return bytes_; }

 private:
  std::array<std::uint8_t, size> bytes_;
};

}  // namespace sim
