#pragma once

// A device on one of a module's I2C buses, reached through a bridge window.

#include <cstdint>
#include <optional>
#include <span>

#include "sim/journal.h"

namespace sim {

// The module's answer to one window access, and the anomaly it shows.
struct i2c_result {
  std::uint32_t status = status_ok;
  std::optional<anomaly_kind> anomaly;
};

// The longest transfer any device takes (one REGISTER_READ data area).
inline constexpr std::size_t max_transfer_bytes = 256;

class i2c_device {
 public:
  virtual ~i2c_device() = default;
  // `width` is the register-address width in bytes that the slave-select
  // mode bits announce.
  virtual i2c_result read(std::uint32_t address, unsigned width, std::span<std::uint8_t> out) = 0;
  virtual i2c_result write(std::uint32_t address, unsigned width, std::span<const std::uint8_t> data) = 0;
  // Whether the device answers at all (a disabled sensor does not).
  virtual bool acknowledges() const { return true; }
};

// The EEPROM and the sensor decode 2-byte register addresses only.
inline std::optional<i2c_result> refuse_other_width(unsigned width) {
  if (width == 2) return std::nullopt;
  return i2c_result{status_nack, anomaly_kind::address_width};
}

inline bool transfer_size_fits(std::size_t n) { return n >= 1 && n <= max_transfer_bytes; }

}  // namespace sim
