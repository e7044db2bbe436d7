#pragma once

// The per-mode facts of each family as the data generator tabulates them
// ("sim_modes/<family>.json", embedded in this library).

#include <cstdint>
#include <span>
#include <string_view>

#include "sim/mode_facts.h"

namespace sim {

// The modes of a family (tq720a, tq280, tq590a), in uid order; empty for an
// unknown family. Throws std::runtime_error when the embedded table cannot
// be read.
std::span<const mode_facts> family_modes(std::string_view family);
const mode_facts* find_mode(std::string_view family, std::uint32_t uid);

// The largest part any mode of the family delivers.
std::uint64_t largest_part_bytes(std::string_view family);

}  // namespace sim
