#pragma once

// The register map of a synthetic depth sensor, read from
// data/sensors/<sensor>.json: every named bit field of its 32-bit big-endian
// registers (a register at A occupies bytes A..A+3), the fields that carry
// readiness, streaming and sync mode, the further I2C devices beside the
// sensor (an illumination driver with 8-bit registers) and the device behind
// the sensor's SPI master (128 byte registers).

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

struct register_field {
  std::string name;
  std::uint32_t address = 0;
  unsigned msb = 0;
  unsigned lsb = 0;
  std::uint32_t reset = 0;  // value of the field itself
  std::string meaning;
};

struct i2c_device_map {
  std::string name;
  std::uint8_t slave = 0;
  unsigned address_size = 1;  // bytes
  unsigned value_size = 1;    // bytes
  std::vector<register_field> registers;

  const register_field* find(std::string_view field) const;
};

// The registers of the device behind the SPI master, addresses 0..127.
inline constexpr std::size_t spi_device_size = 128;
using spi_device_bytes = std::array<std::uint8_t, spi_device_size>;

struct sensor_map {
  std::string sensor;
  std::vector<register_field> registers;
  std::string ready_field;
  std::string streaming_field;
  std::string sync_field;
  std::vector<i2c_device_map> devices;
  // 8-bit fields; registers the file does not name reset to 0.
  std::vector<register_field> spi_device;

  const register_field* find(std::string_view field) const;
  // Throws std::runtime_error naming the field when the map has none.
  const register_field& at(std::string_view field) const;
  const i2c_device_map* find_device(std::uint8_t slave) const;

  // The reset value of every 32-bit register, folded from its fields.
  std::map<std::uint32_t, std::uint32_t> reset_values() const;
  spi_device_bytes spi_reset_values() const;
};

// Reads a sensor map file. Throws std::runtime_error naming the file and the
// field on a missing or malformed field, a field outside bits 0..31 (0..7
// for the 8-bit device registers), a reset value wider than its field, two
// fields of one register that overlap, or an SPI device register above 127.
// The "spi_device" section is optional.
sensor_map load_sensor_map(const std::filesystem::path& file);

// data/sensors/<sensor>.json below a data source folder.
std::filesystem::path sensor_map_file(const std::filesystem::path& data_folder, std::string_view sensor);

}  // namespace sim
