#pragma once

// The control path to one camera module: its OpenNI2 device, reached through
// the REGISTER_READ and REGISTER_WRITE commands, with bit-field access to
// sensor registers, the bridge's power sequences, EEPROM views and the
// running of register sequences through the owned action interpreter.
//
// One object may be used from several threads (the camera's caller threads,
// register exports, the collector's emergency power-down): every public
// operation holds a recursive lock, recursive because sequences call back in.

#include <OpenNI.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "config/records/mode_meta_data.h"
#include "device/action_interpreter.h"
#include "device/eeprom_view.h"

namespace tessera {

// The control interface did not open: "Failed to open control interface: "
// and the reason its OpenNI2 driver gave (a folder it cannot write, no
// permission, the board in use), which `reason()` gives alone.
class control_interface_error : public std::runtime_error {
 public:
  explicit control_interface_error(const std::string& reason)
      : std::runtime_error("Failed to open control interface: " + reason), reason_(reason) {}
  const std::string& reason() const noexcept { return reason_; }

 private:
  std::string reason_;
};

class tq720_usb_control {
 public:
  static constexpr std::uint8_t sensor_alias_slave = 0x80;
  static constexpr std::uint8_t bridge_slave = 0xFF;
  static constexpr std::uint8_t default_rom_slave = 0x50;
  static constexpr std::uint8_t rom_mode_bits = 0x02;
  static constexpr std::uint8_t sensor_mode_bits = 0x02;
  static constexpr std::uint32_t power_register = 0x83060000;
  static constexpr std::uint32_t power_register_2 = 0x83001124;
  static constexpr std::uint32_t window_base_bus0 = 0x21000000;
  static constexpr std::uint32_t window_base_bus1 = 0x22000000;
  static constexpr std::uint32_t select_register_bus0 = 0x00040108;
  static constexpr std::uint32_t select_register_bus1 = 0x00040118;
  static constexpr std::size_t eeprom_chunk = 255;

  // Opens the OpenNI2 device at `control_path`; raises
  // control_interface_error when it cannot.
  tq720_usb_control(std::string control_path, std::uint64_t eeprom_size, std::uint8_t sensor_slave,
                    std::uint32_t production_offset, std::uint32_t calibration_offset);
  virtual ~tq720_usb_control();
  tq720_usb_control(const tq720_usb_control&) = delete;
  tq720_usb_control& operator=(const tq720_usb_control&) = delete;

  virtual std::pair<bool, mode_meta_data_t> read_meta_data_from_memory(std::span<const std::uint8_t> bytes);
  virtual std::pair<bool, mode_meta_data_t> read_meta_data_from_file(const std::filesystem::path& path);
  virtual bool run_handoff_sequence(const std::vector<handoff_entry>& entries, std::uint32_t set_index);
  virtual bool run_sequence_from_file(const std::filesystem::path& path);
  virtual bool run_sequence_from_memory(std::span<const std::uint8_t> bytes);
  virtual void scan_eeprom_slave_addresses();
  virtual eeprom_view_reader get_eeprom_view(eeprom_view kind);
  virtual void set_calibration_offset(std::uint32_t offset);
  virtual void set_user_data_offset(std::uint32_t offset);
  virtual bool power_up();
  virtual bool power_down();
  // {maintenance, minor, major, valid}
  virtual std::array<std::uint8_t, 4> get_firmware_version();
  virtual bool power_cycle();
  virtual bool reopen();
  virtual bool write_sensor_register_field(std::uint32_t address, std::uint8_t lsb, std::uint8_t msb,
                                           std::uint32_t value);
  virtual bool write_register_field(std::uint8_t slave, std::uint32_t address, std::uint8_t lsb, std::uint8_t msb,
                                    std::uint32_t value);
  virtual bool read_sensor_register_field(std::uint32_t address, std::uint8_t lsb, std::uint8_t msb,
                                          std::uint32_t& out);
  virtual bool read_register_value(std::uint8_t slave, std::uint32_t address, std::uint32_t count,
                                   std::uint32_t& out);
  // `out` holds at least `count` bytes; counts above one data area (256) are
  // refused before anything is sent.
  virtual bool read_register_bytes(std::uint8_t slave, std::uint32_t address, std::uint32_t count,
                                   std::uint8_t* out);
  virtual bool write_register_value(std::uint8_t slave, std::uint32_t address, std::uint32_t value,
                                    std::uint8_t count, std::uint8_t bus);
  // True when the field matched, and also (with a warning) on time-out;
  // false only when a read failed.
  virtual bool wait_register_value(std::uint32_t address, std::uint8_t lsb, std::uint8_t msb,
                                   std::uint32_t expected, float timeout_seconds);
  virtual void set_custom_functions(const custom_function_map& functions);
  virtual void set_custom_functions_with_params(const custom_function_with_params_map& functions);
  virtual void set_rom_slave_address(std::uint8_t slave);
  virtual action_interpreter& get_action_interpreter();
  virtual bool write_register_bytes(std::uint8_t slave, std::uint32_t address, const std::uint8_t* bytes,
                                    std::uint64_t length, std::uint8_t bus);
  virtual bool select_slave(std::uint8_t slave, std::uint8_t mode_bits, std::uint8_t bus);

  // The EEPROM block read behind every view, in chunks of 255 bytes.
  bool read_data(std::uint64_t address, std::uint8_t* buffer, std::uint64_t length);

  std::uint8_t sensor_slave() const { return sensor_slave_; }
  std::uint8_t rom_slave() const;
  int last_status() const;
  const std::string& control_path() const { return control_path_; }

 private:
  // What a bus has selected: slave and mode bits, as last written.
  struct selection {
    std::uint8_t slave;
    std::uint8_t mode_bits;
  };

  void bind_callables();
  bool read_field(std::uint32_t address, std::uint8_t lsb, std::uint8_t msb, std::uint32_t& out);
  void forget_selections();
  // Nothing when the device opened, otherwise why it did not.
  std::optional<std::string> open_device();
  void close_device();

  mutable std::recursive_mutex mutex_;
  action_interpreter interpreter_;
  std::uint64_t eeprom_size_;
  std::uint8_t sensor_slave_;
  std::uint8_t rom_slave_ = default_rom_slave;
  std::uint32_t production_offset_;
  std::uint32_t calibration_offset_;
  std::uint32_t user_data_offset_ = 64;
  int last_status_ = 0;
  openni::Device device_;
  std::string control_path_;
  std::array<std::optional<selection>, 2> selected_;  // per bus
};

}  // namespace tessera
