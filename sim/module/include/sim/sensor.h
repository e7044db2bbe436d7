#pragma once

// The depth sensor of a module as its I2C slave: a sparse byte-addressed
// register space in which a 32-bit register at A occupies A..A+3 big-endian,
// with reset values and scripted status registers from the sensor file, and
// the SPI master behind some of those registers with its device.

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <vector>

#include "sim/faults.h"
#include "sim/i2c_device.h"
#include "sim/spi_master.h"

namespace sim {

// A register that returns `values` on successive reads, then `final_value`.
struct scripted_register {
  std::vector<std::uint32_t> values;
  std::uint32_t final_value = 0;
};

struct sensor_description {
  std::map<std::uint32_t, std::uint32_t> reset_values;    // 32-bit registers by address
  std::map<std::uint32_t, scripted_register> scripted;     // by register address
  std::vector<std::uint8_t> further_devices;               // I2C slaves beside the sensor
  std::optional<spi_master_registers> spi_master;          // none: no SPI master
  spi_device_bytes spi_reset{};                            // the SPI device's reset values
};

class sensor final : public i2c_device {
 public:
  explicit sensor(sensor_description description);

  i2c_result read(std::uint32_t address, unsigned width, std::span<std::uint8_t> out) override;
  i2c_result write(std::uint32_t address, unsigned width, std::span<const std::uint8_t> data) override;
  bool acknowledges() const override { return enabled_; }

  // Power: while disabled the sensor does not acknowledge; disabling returns
  // every register (the SPI device's too) to its reset value and restarts
  // the scripts.
  void set_enabled(bool enabled);
  bool enabled() const { return enabled_; }

  // The 32-bit big-endian register at `address`, as the host would read it
  // but without consuming a scripted value.
  std::uint32_t register_value(std::uint32_t address) const;
  // Bits lsb..msb of that register.
  std::uint32_t field(std::uint32_t address, unsigned lsb, unsigned msb) const;
  void script(std::uint32_t address, scripted_register script);

  // The SPI master. General enable bit 24 (busy) reads clear unless the
  // fault holds it; a write that leaves the start trigger's bit 24 set runs
  // one transfer (none while busy is held), which the next call hands out.
  void hold_spi_busy(std::optional<spi_busy_fault> fault);
  std::optional<spi_transfer> take_spi_transfer();
  std::uint8_t spi_register(std::uint8_t address) const;

 private:
  void reset();
  void apply_scripts(std::uint32_t first, std::size_t count);
  void store(std::uint32_t address, std::uint32_t value);
  void show_spi_busy(std::uint32_t first, std::span<std::uint8_t> out);
  void run_triggered_spi_transfer(std::uint32_t first, std::size_t count);

  sensor_description description_;
  std::map<std::uint32_t, std::uint8_t> bytes_;
  std::map<std::uint32_t, std::deque<std::uint32_t>> pending_;  // scripted values still to read
  bool enabled_ = false;
  spi_device_bytes spi_device_{};
  std::optional<spi_busy_fault> spi_busy_;
  std::optional<spi_transfer> spi_transfer_;  // run by the last write
};

}  // namespace sim
