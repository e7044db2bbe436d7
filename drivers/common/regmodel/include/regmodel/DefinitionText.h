#pragma once

#include <string_view>

// Text rules shared by the definition file reader and writer.
namespace reg {

inline constexpr std::string_view kAddressHighKeyword = "HIADDRESS";

// Without leading and trailing blanks (tabs stay).
std::string_view TrimBlanks(std::string_view text);

// ASCII letters compared without case.
bool StartsWithNoCase(std::string_view text, std::string_view keyword);

}  // namespace reg
