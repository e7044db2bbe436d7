#pragma once

// The camera's switches: nineteen 32-bit values by property id, a value of 1
// meaning on. The table itself takes no lock; the camera reads and writes it
// under its operation gate.

#include <array>
#include <cstdint>
#include <optional>

#include "config/configuration_handler.h"
#include "processing/processor.h"

namespace tessera {

class camera_properties {
 public:
  // The ids of the table, in table order.
  static constexpr std::array<std::uint32_t, 19> ids{1, 2, 14, 15, 16, 4, 5, 6, 7, 8, 10, 11, 12, 13, 100, 101, 102, 103, 104};

  // Every value at its default.
  camera_properties();

  // The configuration list's default flags feed ids 1, 2, 15, 16 and 4 in
  // that order.
  void apply_list_flags(const std::array<bool, 5>& flags);

  // The stored value of a table id; nothing for any other id.
  std::optional<std::uint32_t> value(std::uint32_t id) const;
  // Stores into a table id (id 3 stores into 1 and 2); false for any other id.
  bool store(std::uint32_t id, std::uint32_t value);

  bool is_on(std::uint32_t id) const { return value(id) == 1u; }
  bool calibrated_only() const { return is_on(4); }

  // What the processors read, and the frame meta-data decoders' switches.
  processing_properties processing() const;
  meta_decoder_switches decoder_switches() const;

 private:
  std::array<std::uint32_t, ids.size()> values_{};
};

}  // namespace tessera
