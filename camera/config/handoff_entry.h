#pragma once

#include <cstdint>

namespace tessera {

enum class handoff_kind : std::uint8_t { register_write = 0, sleep = 1 };

// One step of a handoff sequence: a 1-byte register write {address, value}
// or a sleep {microseconds}. Any other kind marks an empty entry.
struct handoff_entry {
  std::uint32_t first_value = 0;  // register address, or microseconds of a sleep
  std::uint32_t value = 0;        // the byte to write, upper bytes zero
  std::uint8_t kind = 0;

  bool operator==(const handoff_entry&) const = default;
};

}  // namespace tessera
