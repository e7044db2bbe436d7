#pragma once

#include <optional>
#include <string_view>

// Text rules shared by the definition file reader and writer.
namespace reg {

inline constexpr std::string_view kAddressHighKeyword = "HIADDRESS";

// Without leading and trailing blanks (tabs stay).
std::string_view TrimBlanks(std::string_view text);

// ASCII letters compared without case.
bool StartsWithNoCase(std::string_view text, std::string_view keyword);

// A bit-field text line ("//." after blanks): the text after the ".", or
// nothing for any other line.
std::optional<std::string_view> ContinuationText(std::string_view line);

}  // namespace reg
