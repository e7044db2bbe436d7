#pragma once

// The KITE board's I2C bus: the EEPROM holding the adjust block and the
// sensor (one per DVI channel on a KITE-F1), each a byte store reached by
// register address, with the slave and register faults a test injects.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include "sim/kite_board.h"

namespace sim {

class kite_i2c_bus {
 public:
  // One I2C transaction for the bus journal: read, slave, register, bytes, acknowledged.
  using reporter = std::function<void(bool, std::uint8_t, std::uint16_t, std::vector<std::uint8_t>, bool)>;

  kite_i2c_bus(const kite_board_options& options, reporter report);

  // Empty when the slave does not answer or a fault hits the register.
  std::optional<std::uint8_t> read(std::uint8_t slave, std::uint16_t reg, std::uint8_t dvi_channel);
  bool write(std::uint8_t slave, std::uint16_t reg, std::uint8_t value, std::uint8_t dvi_channel);
  // Bytes to consecutive registers from `reg`, stopping at the first refused.
  bool write_run(std::uint8_t slave, std::uint16_t reg, std::span<const std::uint8_t> bytes, std::uint8_t dvi_channel);
  bool read_run(std::uint8_t slave, std::uint16_t reg, std::span<std::uint8_t> out, std::uint8_t dvi_channel);

  // Test API, without faults or journal.
  std::uint8_t eeprom_byte(std::uint16_t address) const;
  void set_eeprom_byte(std::uint16_t address, std::uint8_t value);
  std::uint8_t sensor_byte(std::uint16_t address, std::uint8_t dvi_channel) const;
  void set_sensor_byte(std::uint16_t address, std::uint8_t value, std::uint8_t dvi_channel);
  std::uint8_t sensor_slave() const { return sensor_slave_; }

  void fail(std::uint8_t slave, std::optional<std::uint16_t> reg);
  void clear_faults();

 private:
  struct fault {
    std::uint8_t slave;
    std::optional<std::uint16_t> reg;
  };
  bool faulty(std::uint8_t slave, std::uint16_t reg) const;
  bool answers(std::uint8_t slave) const;
  std::uint8_t peek(std::uint8_t slave, std::uint16_t reg, std::uint8_t dvi_channel) const;
  void poke(std::uint8_t slave, std::uint16_t reg, std::uint8_t value, std::uint8_t dvi_channel);
  std::size_t sensor_index(std::uint8_t dvi_channel) const;

  const bool per_dvi_channel_;
  const std::uint8_t sensor_slave_;
  reporter report_;
  std::vector<std::uint8_t> eeprom_;
  // 64 KiB sparse register files; unwritten registers read 0.
  std::array<std::unordered_map<std::uint16_t, std::uint8_t>, 4> sensors_;
  std::vector<fault> faults_;
};

// The adjust block the board's EEPROM holds by default: the signature, then
// byte i = i for the rest of the layout.
std::vector<std::uint8_t> default_adjust_block(kite_adjust_layout layout);
std::uint16_t adjust_base(kite_adjust_layout layout);

}  // namespace sim
