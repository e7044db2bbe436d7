#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace sim::frame {

// Packs the 40 words of a fixed meta line of kind 0 to 4 at the start of a
// part, the way the sensor writes them. Throws std::invalid_argument for
// another kind or a part too short for the line.
void write_fixed_meta_line(std::uint32_t kind, const std::array<std::uint16_t, 40>& words,
                           std::span<std::uint8_t> part);

}  // namespace sim::frame
