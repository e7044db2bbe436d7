#pragma once

// The register commands the capture drivers serve, decoded from the caller's
// bytes by offset (all fields little-endian).

#include <cstdint>
#include <cstring>

namespace sim::oni {

inline constexpr int register_read_command = 0x20000001;
inline constexpr int register_write_command = 0x20000002;
inline constexpr int register_read_size = 276;
inline constexpr int register_write_size = 24;

// REGISTER_READ: slaveAddr, apbAddr, 256 data bytes, num, timeout, channel.
namespace read_offsets {
inline constexpr std::size_t slave_address = 0, apb_address = 4, data = 8, num = 264, channel = 272;
inline constexpr std::size_t data_capacity = 256;
}  // namespace read_offsets

// REGISTER_WRITE: slaveAddr, apbAddr, pointer to the bytes, num, channel.
namespace write_offsets {
inline constexpr std::size_t slave_address = 0, apb_address = 4, data_pointer = 8, num = 16, channel = 20;
}  // namespace write_offsets

template <class T>
T field_at(const void* record, std::size_t offset) {
  T value;
  std::memcpy(&value, static_cast<const std::uint8_t*>(record) + offset, sizeof(T));
  return value;
}

}  // namespace sim::oni
