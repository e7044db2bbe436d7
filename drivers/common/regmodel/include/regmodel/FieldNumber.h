#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace reg {

// A definition field that must be wholly a number in `base` (16 allows a
// leading "0x"), read with the Windows unsigned conversion (saturating).
std::optional<std::uint32_t> ReadFieldNumber(std::string_view field, int base);

}  // namespace reg
