#pragma once

// The two OpenNI2 device commands by which the library reaches a module's
// registers, as the capture drivers lay them out (little-endian).

#include <cstddef>
#include <cstdint>

namespace tessera {

inline constexpr int register_read_command = 0x20000001;
inline constexpr int register_write_command = 0x20000002;
// The host always names the bridge as 0x1E on channel 0; the target is
// chosen by the address.
inline constexpr std::uint32_t command_slave_address = 0x1E;
inline constexpr std::uint32_t register_read_timeout_ms = 1000;
inline constexpr std::size_t register_data_capacity = 256;

struct register_read_param {
  std::uint32_t slave_address;
  std::uint32_t apb_address;
  std::uint8_t data[register_data_capacity];
  std::uint32_t num;
  std::uint32_t timeout;
  std::uint32_t channel;
};
static_assert(sizeof(register_read_param) == 276);
static_assert(offsetof(register_read_param, apb_address) == 4);
static_assert(offsetof(register_read_param, data) == 8);
static_assert(offsetof(register_read_param, num) == 264);
static_assert(offsetof(register_read_param, timeout) == 268);
static_assert(offsetof(register_read_param, channel) == 272);

struct register_write_param {
  std::uint32_t slave_address;
  std::uint32_t apb_address;
  const std::uint8_t* data;
  std::uint32_t num;
  std::uint32_t channel;
};
static_assert(sizeof(register_write_param) == 24);
static_assert(offsetof(register_write_param, data) == 8);
static_assert(offsetof(register_write_param, num) == 16);
static_assert(offsetof(register_write_param, channel) == 20);

}  // namespace tessera
