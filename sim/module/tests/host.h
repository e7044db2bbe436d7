/*
 * Drives a simulated module from a test through its host-facing write and read calls, with the
 * slave address and channel fixed, so that a test gives only a register address and data. A test
 * makes or finds a module, powers it up, selects a slave on a bus and then reaches that slave
 * through the bus's window. The write helpers pass the module's status back unchecked.
 */
#pragma once

// The host side of the tests: register transfers as the camera library sends
// them (slaveAddr 0x1E, channel 0).

#include <array>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "sim/module.h"

namespace sim::testing {

// Sends the least significant byte first: 0x11223344 goes out as 44 33 22 11.
inline std::uint32_t write_u32(module& m, std::uint32_t apb, std::uint32_t value) {
  const std::array<std::uint8_t, 4> bytes{static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
                                          static_cast<std::uint8_t>(value >> 16),
                                          static_cast<std::uint8_t>(value >> 24)};
  return m.write(bridge::host_slave_address, apb, 0, bytes);
}

inline std::uint32_t write_bytes(module& m, std::uint32_t apb, std::vector<std::uint8_t> bytes) {
  return m.write(bridge::host_slave_address, apb, 0, bytes);
}

struct read_answer {
  std::uint32_t status;
  std::vector<std::uint8_t> bytes;
};

inline read_answer read_bytes(module& m, std::uint32_t apb, std::size_t n) {
  // The bytes start as zeros, so look at the status before taking a zero for data.
  read_answer answer{0, std::vector<std::uint8_t>(n)};
  answer.status = m.read(bridge::host_slave_address, apb, 0, answer.bytes);
  return answer;
}

// Selects `slave` with `mode_bits` on `bus` as one register write.
inline std::uint32_t select(module& m, int bus, std::uint8_t slave, std::uint8_t mode_bits = 2) {
  // The slave fills the low byte and the mode bits start at bit 8: slave 0x57 with the default
  // mode is written as 0x0257. Any bus other than 0 means bus 1.
  return write_u32(m, bus == 0 ? bridge::select_bus0 : bridge::select_bus1,
                   static_cast<std::uint32_t>(slave) | (static_cast<std::uint32_t>(mode_bits) << 8));
}

inline void power_up(module& m) {
  // Both statuses are dropped, so a refused write shows only in what the test does next.
  write_u32(m, bridge::power_register, (1u << 10) | (1u << 11) | (1u << 2));
  write_u32(m, bridge::power_register_2, 1u << 1);
}

inline std::shared_ptr<module> make_module(std::string_view family = "tq720a", std::string_view image = {}) {
  const auto* info = find_family(family);
  if (!info) throw std::invalid_argument("no simulated family " + std::string(family));
  // The family has to be found first, because an empty image name falls back to that family's
  // default.
  auto found = find_image(image.empty() ? info->default_image : image);
  if (!found) throw std::invalid_argument("no EEPROM image " + std::string(image));
  return std::make_shared<module>("sim-module://test", *info, std::move(*found));
}

}  // namespace sim::testing
