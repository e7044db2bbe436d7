#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

// The one number rule of register information, ini files and scripts: a text
// of decimal digits only, or "0x" followed by hexadecimal digits; nothing
// else, not even a space, passes. The value follows the usual prefixes ("0x" hexadecimal, a leading "0" octal, so
// "010" is 8 and "08" is 0) and saturates at 0xFFFFFFFF.
namespace lynx {

bool IsNumberString(std::string_view text);

// The value of a number string; nothing for any other text.
std::optional<std::uint32_t> ReadNumberString(std::string_view text);

}  // namespace lynx
