/*
 * Accepts strings made wholly of decimal digits, or of hex digits after a lowercase "0x", and
 * converts them to 32 bits. Signs, spaces and "0X" are refused, giving nullopt.
 */
#include "lynx/NumberString.h"

#include "tq/win32/numbers.h"

#include <algorithm>
#include <string>

namespace lynx {
namespace {

bool IsDecimalDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool IsHexDigit(char c)
{
    return IsDecimalDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

}  // namespace

bool IsNumberString(std::string_view text)
{
    if (text.empty()) {
        return false;
    }
    if (std::all_of(text.begin(), text.end(), IsDecimalDigit)) {
        return true;
    }
    if (text.substr(0, 2) != "0x") {
        return false;
    }
    const std::string_view digits = text.substr(2);
    return std::all_of(digits.begin(), digits.end(), IsHexDigit);
}

std::optional<std::uint32_t> ReadNumberString(std::string_view text)
{
    if (!IsNumberString(text)) {
        return std::nullopt;
    }
    // A string_view need not end in a null character, but the conversion takes a C string.
    const std::string terminated(text);
    return tq::win32::strtoul32(terminated.c_str(), nullptr, 0);
}

}  // namespace lynx
