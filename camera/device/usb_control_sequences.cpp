// The control interface's register sequences: the binding of the action
// interpreter's callable sets, and the runs of sequence files and handoff
// entries through it.
#include <fstream>

#include "config/sequence_file.h"
#include "device/logged_run.h"
#include "device/tq720_usb_control.h"
#include "tessera/log_manager.h"

namespace tessera {

namespace {

// Connects the action interpreter to the hardware and starts its runs. Binding fills one callable
// set per kind of target and installs it under that target's number, so a step in a sequence ends
// in one of this class's register operations. The run methods hold the object's lock from start to
// end, and the callables take it again on the same thread. The metadata readers only parse and
// touch neither the device nor the lock.
constexpr std::size_t sensor_target = 1;
constexpr std::size_t board_target = 3;
constexpr std::array<std::size_t, 2> device_targets{5, 7};

}  // namespace

void tq720_usb_control::bind_callables() {
  // Both i2c_write bindings: the address size doubles as the mode bits.
  const auto i2c_write = [this](std::uint8_t slave, std::uint32_t address, std::uint8_t address_size,
                                std::uint32_t value, std::uint8_t value_size, std::int8_t bus) {
    // Held across both calls, so that no other thread can select a different slave between the
    // selection and the write.
    std::lock_guard lock(mutex_);
    log_debug("write[{:02X}] : (0x{:08X})[{}] <= {:08X}", slave, address, address_size, value);
    const auto bus_number = static_cast<std::uint8_t>(bus);
    // The selection comes first, and a failed one skips the write. An address size of 2, for
    // example, selects with mode bits 0x02, the same value as sensor_mode_bits.
    return select_slave(slave, address_size, bus_number) &&
           write_register_value(slave, address, value, value_size, bus_number);
  };

  callable_set sensor;
  sensor.set_register = [this](std::uint32_t address, std::uint8_t lsb, std::uint8_t msb, std::uint32_t value) {
    return write_sensor_register_field(address, lsb, msb, value);
  };
  sensor.set_register_bytes = [this](std::uint32_t address, const std::uint8_t* bytes, std::uint64_t count) {
    std::lock_guard lock(mutex_);
    return select_slave(sensor_slave_, sensor_mode_bits, 0) &&
           write_register_bytes(sensor_slave_, address, bytes, count, 0);
  };
  // A time-out still counts as success here, as wait_register_value returns true for it; false
  // means that the selection or a read failed.
  sensor.wait_register = [this](std::uint32_t address, std::uint8_t lsb, std::uint8_t msb, std::uint32_t expected,
                                float timeout) {
    std::lock_guard lock(mutex_);
    return select_slave(sensor_slave_, sensor_mode_bits, 0) &&
           wait_register_value(address, lsb, msb, expected, timeout);
  };
  interpreter_.install_set(sensor_target, sensor);

  callable_set board;
  // Accepts the step and reports success without touching the device.
  board.set_io = [](std::uint32_t, std::uint8_t) { return true; };
  board.i2c_write = [this, i2c_write](std::uint8_t slave, std::uint32_t address, std::uint8_t address_size,
                                      std::uint32_t value, std::uint8_t value_size, std::int8_t bus) {
    // Slave 0x80 stands for the sensor and is replaced by sensor_slave_, looked up at each call;
    // any other address, such as 0x50, passes through unchanged.
    return i2c_write(slave == sensor_alias_slave ? sensor_slave_ : slave, address, address_size, value, value_size,
                     bus);
  };
  board.set_register = [this](std::uint32_t address, std::uint8_t lsb, std::uint8_t msb, std::uint32_t value) {
    return write_register_field(bridge_slave, address, lsb, msb, value);
  };
  board.set_register_bytes = [this](std::uint32_t address, const std::uint8_t* bytes, std::uint64_t count) {
    return write_register_bytes(bridge_slave, address, bytes, count, 0);
  };
  interpreter_.install_set(board_target, board);

  callable_set devices;
  // Bound without the alias step of the board set, so slave 0x80 is used here as a literal
  // address.
  devices.i2c_write = i2c_write;
  for (const auto target : device_targets) interpreter_.install_set(target, devices);
}

bool tq720_usb_control::run_sequence_from_file(const std::filesystem::path& path) {
  // Kept for the whole run: another thread's register access or power-down waits until the
  // sequence has ended.
  std::lock_guard lock(mutex_);
  std::ifstream file(path, std::ios::binary);
  return logged_run([&](tq720_error_details_t* error) {
    return interpreter_.run_sequence_from_stream(file_stream_source(file), error);
  });
}

bool tq720_usb_control::run_sequence_from_memory(std::span<const std::uint8_t> bytes) {
  std::lock_guard lock(mutex_);
  return logged_run([&](tq720_error_details_t* error) {
    return interpreter_.run_sequence_from_stream(memory_block_source(bytes), error);
  });
}

bool tq720_usb_control::run_handoff_sequence(const std::vector<handoff_entry>& entries, std::uint32_t set_index) {
  std::lock_guard lock(mutex_);
  return logged_run(
      [&](tq720_error_details_t* error) { return interpreter_.run_handoff_entries(entries, set_index, error); });
}

std::pair<bool, mode_meta_data_t> tq720_usb_control::read_meta_data_from_file(const std::filesystem::path& path) {
  try {
    std::ifstream file(path, std::ios::binary);
    return read_sequence_meta_data(file_stream_source(file), nullptr);
  } catch (const std::exception&) {
    return {false, mode_meta_data_t{}};
  }
}

std::pair<bool, mode_meta_data_t> tq720_usb_control::read_meta_data_from_memory(std::span<const std::uint8_t> bytes) {
  return read_sequence_meta_data_from_memory(bytes, nullptr);
}

}  // namespace tessera
