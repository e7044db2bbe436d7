#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

namespace tessera {

using parameter_list = std::vector<std::string>;

// The thirteen callable slots of one action target. Each returns true when
// its operation succeeded; an empty slot means the target cannot do it.
struct callable_set {
  std::function<bool(std::uint32_t address, std::uint8_t direction)> set_io_direction;  // slot 0
  std::function<bool(std::uint32_t address, std::uint8_t value)> set_io;                // slot 1
  std::function<bool(std::uint8_t slave, std::uint32_t address, std::uint8_t address_size, std::uint32_t value,
                     std::uint8_t value_size, std::int8_t bus)>
      i2c_write;  // slot 2
  std::function<bool(std::uint32_t address, std::uint8_t lsb, std::uint8_t msb, std::uint32_t value)>
      set_register;  // slot 3
  std::function<bool(std::uint32_t address, const std::uint8_t* bytes, std::uint64_t count)>
      set_register_bytes;                                  // slot 4
  std::function<bool(const std::string& name)> reserved;  // slot 5, read by no action
  std::function<bool(bool enable)> enable_sequence_player;                    // slot 6
  std::function<bool(std::int32_t value, bool enable)> record_sequence;       // slot 7
  std::function<bool(std::vector<std::int32_t> pattern)> set_sequence_pattern;  // slot 8
  std::function<bool(std::uint32_t address, std::uint8_t lsb, std::uint8_t msb, std::uint32_t expected,
                     float timeout_seconds)>
      wait_register;                                                  // slot 9
  std::function<bool(std::int32_t milliseconds)> sleep;              // slot 10, set 8 only
  std::function<bool(const std::string& name)> custom_function;      // slot 11, set 9 only
  std::function<bool(const std::string& name, parameter_list parameters)>
      custom_function_with_params;  // slot 12, set 9 only
};

using custom_function = std::function<bool()>;
using custom_function_with_params = std::function<bool(parameter_list)>;
using custom_function_map = std::unordered_map<std::string, custom_function>;
using custom_function_with_params_map = std::unordered_map<std::string, custom_function_with_params>;

}  // namespace tessera
