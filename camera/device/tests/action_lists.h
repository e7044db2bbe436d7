/*
 * Turns action lists written as C++ braces into the msgpack objects and sequence records that the
 * interpreter reads. An action is a vector of pairs, not a map, so a test can repeat a key and fix
 * the order of the keys. pack_actions makes the bytes, unpacked parses them, and action_list does
 * both.
 */
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <msgpack.hpp>

// Action lists for the interpreter tests, written as lists of {key, value}.
namespace tessera::testing {

using action_value =
    std::variant<std::int64_t, double, bool, std::string, std::vector<std::int64_t>, std::vector<std::string>>;
using action = std::vector<std::pair<std::int64_t, action_value>>;
using bytes = std::vector<std::uint8_t>;

inline void pack_action(msgpack::packer<msgpack::sbuffer>& packer, const action& entries) {
  // The count includes repeated keys, so it matches the pairs written below.
  packer.pack_map(static_cast<std::uint32_t>(entries.size()));
  for (const auto& [key, value] : entries) {
    packer.pack(key);
    std::visit([&packer](const auto& held) { packer.pack(held); }, value);
  }
}

inline bytes pack_actions(const std::vector<action>& actions) {
  msgpack::sbuffer buffer;
  msgpack::packer<msgpack::sbuffer> packer(buffer);
  packer.pack_array(static_cast<std::uint32_t>(actions.size()));
  for (const auto& entries : actions) {
    pack_action(packer, entries);
  }
  return bytes(buffer.data(), buffer.data() + buffer.size());
}

// The handle owns the parsed objects and must outlive their use. The input bytes need not: without
// a reference function msgpack copies strings into the handle's zone, which lets action_list pass
// a temporary.
inline msgpack::object_handle unpacked(const bytes& packed) {
  return msgpack::unpack(reinterpret_cast<const char*>(packed.data()), packed.size());
}

inline msgpack::object_handle action_list(const std::vector<action>& actions) {
  return unpacked(pack_actions(actions));
}

// An "MP" sequence record: a map of {key: packed value} in the given order.
inline bytes sequence_record(const std::vector<std::pair<std::int64_t, bytes>>& entries) {
  msgpack::sbuffer buffer;
  msgpack::packer<msgpack::sbuffer> packer(buffer);
  packer.pack_map(static_cast<std::uint32_t>(entries.size()));
  for (const auto& [key, value] : entries) {
    packer.pack(key);
    // The value is packed already, so its bytes are appended as they are; packing them again would
    // nest them.
    buffer.write(reinterpret_cast<const char*>(value.data()), value.size());
  }
  bytes record{'M', 'P'};
  // The size follows as four bytes, lowest first: 300 bytes, 0x12C, give 2C 01 00 00. The map thus
  // begins at offset 6.
  for (int shift = 0; shift < 32; shift += 8) {
    record.push_back(static_cast<std::uint8_t>(buffer.size() >> shift));
  }
  record.insert(record.end(), buffer.data(), buffer.data() + buffer.size());
  return record;
}

// Action keys and types by name, so that the cases read like the actions.
namespace key {
inline constexpr std::int64_t type = 16, target = 17, slave = 18, address = 19, address_size = 20, value = 21,
                              value_size = 22, lsb = 23, msb = 24, function_name = 28, enable = 29, pattern = 30,
                              timeout = 35, bus = 37, parameters = 106;
}
namespace type {
inline constexpr std::int64_t i2c_write = 4, sleep = 5, set_register = 6, set_io = 7, set_io_direction = 8,
                              custom_function = 11, enable_sequence_player = 12, record_sequence = 13,
                              set_sequence_pattern = 14, wait_register = 15;
}

}  // namespace tessera::testing
