#pragma once

// One register action of a start sequence as a configuration move records
// it. Fields a recorder does not fill keep their defaults, so two recordings
// of the same action compare equal.

#include <cstdint>
#include <string>
#include <vector>

namespace tessera {

struct move_action {
  std::int32_t target = -1;       // the callable set (action target 0 to 9) that produced it
  std::int32_t action_type = -1;  // an action_types code
  std::uint32_t address = 0;      // register address, or the I/O line of a set_io
  std::uint8_t start_bit = 0xFF;
  std::uint8_t end_bit = 0xFF;
  std::uint8_t slave_address = 0xFF;
  std::uint8_t address_width = 0xFF;
  std::uint32_t value = 0;  // value to write or wait for, or the sleep in milliseconds
  std::uint8_t io_state = 0;
  std::uint8_t value_width = 0xFF;
  std::int8_t i2c_option = -1;
  float timeout = 0.0f;  // seconds, of a wait_register
  std::string function_name;
  std::vector<std::string> parameters;

  // Every field, the timeout exactly.
  bool operator==(const move_action&) const = default;
};

// An action with the fields that most recorders fill; the rest keep their
// defaults.
inline move_action make_move_action(std::int32_t target, std::int32_t action_type, std::uint32_t address = 0,
                                    std::uint32_t value = 0) {
  // The last fields named too: gcc warns about trailing fields left out.
  return {.target = target,
          .action_type = action_type,
          .address = address,
          .value = value,
          .function_name = {},
          .parameters = {}};
}

}  // namespace tessera
