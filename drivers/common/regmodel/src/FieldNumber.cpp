/*
 * Converts a field to a number only if all of it is digits of the base, so signs, blanks and empty
 * fields give nothing.
 */
#include "regmodel/FieldNumber.h"

#include <cctype>
#include <string>

#include "tq/win32/numbers.h"

namespace reg {

std::optional<std::uint32_t> ReadFieldNumber(std::string_view field, int base)
{
    std::string_view digits = field;
    if (base == 16 && digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
        digits.remove_prefix(2);
    }
    if (digits.empty()) return std::nullopt;
    for (const char c : digits) {
        const auto byte = static_cast<unsigned char>(c);
        if (base == 16 ? std::isxdigit(byte) == 0 : std::isdigit(byte) == 0) return std::nullopt;
    }
    // The copy supplies the terminating zero that a view lacks.
    const std::string text(field);
    return tq::win32::strtoul32(text.c_str(), nullptr, base);
}

}  // namespace reg
