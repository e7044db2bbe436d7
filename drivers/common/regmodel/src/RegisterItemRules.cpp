/*
 * Converts an item's value text to a number with attributes and back, and cuts the value into the
 * bits that go to each address. The portions run from the lowest bits up, and the sum of their
 * lengths is the field width used by the range check, the extraction and the signed conversions.
 * The addresses therefore have to be in the item before its text is parsed or its value checked.
 */
#include "regmodel/RegisterItemRules.h"

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "regmodel/CLocaleNumber.h"
#include "tq/win32/numbers.h"

namespace reg {

namespace {

std::uint32_t ShiftRight(std::uint32_t value, std::uint32_t count)
{
    // Shifting a 32-bit value by 32 or more is undefined in C++, hence the explicit zero.
    return count >= 32 ? 0 : value >> count;
}

std::uint32_t LowBits(std::uint32_t value, std::uint32_t count)
{
    return count >= 32 ? value : value & ((std::uint32_t{1} << count) - 1);
}

std::uint8_t ByteMask(std::uint8_t length)
{
    return static_cast<std::uint8_t>(LowBits(0xFF, length));
}

std::uint8_t PlaceInByte(std::uint32_t bits, std::uint8_t position)
{
    // Bits pushed past bit 7 are dropped, not carried into the next byte: three bits at position 6
    // leave the mask 0xC0.
    return position >= 8 ? 0 : static_cast<std::uint8_t>((bits << position) & 0xFF);
}

}  // namespace

std::uint32_t TotalBitLength(const IRegisterItem& item)
{
    std::uint32_t total = 0;
    for (std::size_t i = 0; i < item.GetAddressCount(); ++i) total += item.GetAddress(i)->GetBitLength();
    return total;
}

bool ValueFits(const IRegisterItem& item, std::uint32_t value)
{
    if (!item.IsRegister()) return true;
    // A width of 32 or more takes every value; a register without addresses takes only 0.
    return ShiftRight(value, TotalBitLength(item)) == 0;
}

std::uint8_t ExtractPortion(const IRegisterItem& item, std::uint32_t value, std::size_t index)
{
    const IRegisterAddress* portion = item.GetAddress(index);
    if (portion == nullptr) return 0;
    std::uint32_t offset = 0;
    // The lengths before this portion give its offset. With lengths 3 and 5, value 0xAB and index
    // 1, the shift by 3 leaves 0x15, which position 2 turns into 0x54.
    for (std::size_t i = 0; i < index; ++i) offset += item.GetAddress(i)->GetBitLength();
    const std::uint32_t bits = ShiftRight(value, offset) & ByteMask(portion->GetBitLength());
    return PlaceInByte(bits, portion->GetBitPosition());
}

std::uint8_t FieldMask(const IRegisterAddress& portion)
{
    return PlaceInByte(ByteMask(portion.GetBitLength()), portion.GetBitPosition());
}

std::uint32_t EvaluateProductText(const char* text)
{
    const std::string all = text != nullptr ? text : "";
    const std::size_t star = all.find('*');
    if (star == std::string::npos) return 0;
    // Searched from the star on, so a plus sign in the first factor is not taken for the addend.
    // "1.5*3+2" rounds 4.5 up to 5 and gives 7.
    const std::size_t plus = all.find('+', star + 1);
    const double a = ReadCLocaleDouble(all.substr(0, star));
    const double b =
        ReadCLocaleDouble(all.substr(star + 1, plus == std::string::npos ? std::string::npos : plus - star - 1));
    const std::uint32_t c = plus == std::string::npos ? 0 : tq::win32::strtoul32(all.c_str() + plus + 1, nullptr, 10);
    const double total = static_cast<double>(c) + std::floor(a * b + 0.5);
    // As the macro engine converts: through 64 bits, keeping the low 32.
    if (!std::isfinite(total) || std::fabs(total) >= 9223372036854775808.0) return 0;
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(static_cast<std::int64_t>(total)));
}

namespace {

// The number the digits left after the letters make: wholly a number in the
// base (an optional "-" first), or empty for 0; nothing otherwise.
std::optional<std::uint32_t> ReadDigits(const std::string& digits, int base, bool& overflow)
{
    overflow = false;
    if (digits.empty()) return 0u;
    char* end = nullptr;
    // The conversion reports overflow through errno, and an older ERANGE would be mistaken for
    // one.
    errno = 0;
    const std::uint32_t value = tq::win32::strtoul32(digits.c_str(), &end, base);
    if (end == digits.c_str() || *end != '\0') return std::nullopt;
    overflow = errno == ERANGE;
    return value;
}

// A negative signed value that fits the item's n bits as a signed number
// (n = 0 counting as 32) is kept modulo 2^n, the form it is sent in and
// saved from; a value outside stays as read, and is refused when sent.
std::uint32_t SignedInBits(const IRegisterItem& item, std::uint32_t value)
{
    std::uint32_t bits = TotalBitLength(item);
    if (bits == 0 || bits >= 32) return value;
    const auto negative = static_cast<std::int64_t>(static_cast<std::int32_t>(value));
    // In a 4-bit field -5 lies within -8 to 7 and becomes 11; -9 does not and keeps its 32 bits.
    if (negative >= 0 || negative < -(std::int64_t{1} << (bits - 1))) return value;
    return LowBits(value, bits);
}

}  // namespace

bool ParseValueText(IRegisterItem& item, const char* text)
{
    const std::string all = text != nullptr ? text : "";
    if (all.find('*') != std::string::npos) {
        item.SetValue(EvaluateProductText(all.c_str()));
        return true;
    }
    const auto has = [&all](char letter) { return all.find(letter) != std::string::npos; };
    // Attributes are only set here, never cleared, and they stay set even if the digits are
    // refused below. With both letters present, r wins over w and s over u.
    if (has('r')) {
        item.SetAttribute(kReadOnly);
    } else if (has('w')) {
        item.SetAttribute(kWriteOnly);
    }
    if (has('s')) {
        item.SetAttribute(kSigned);
    } else if (has('u')) {
        item.SetAttribute(kUnsigned);
    }
    const bool hexadecimal = has('h');
    if (hexadecimal) item.SetAttribute(kHexadecimal);
    std::string digits;
    for (const char c : all) {
        if (std::string_view("suhwr").find(c) == std::string_view::npos) digits += c;
    }
    bool overflow = false;
    const std::optional<std::uint32_t> value = ReadDigits(digits, hexadecimal ? 16 : 10, overflow);
    if (!value) return false;
    // An overflowed number is left out, as a result of 0xFFFFFFFF would pass for -1 and be cut to
    // the field.
    const bool negativeSigned = has('s') && !digits.empty() && digits.front() == '-' && !overflow;
    item.SetValue(negativeSigned ? SignedInBits(item, *value) : *value);
    return true;
}

CString FormatValueText(const IRegisterItem& item)
{
    if (!item.IsRegister()) return CString();
    CString text;
    const std::uint32_t value = item.GetValue();
    if (item.TestAttribute(kHexadecimal)) {
        text.Format("%Xh", value);
    } else if (item.TestAttribute(kSigned)) {
        // A value that does not fit its field is written whole: cut to the
        // field it would come back as a different, accepted value.
        std::uint32_t bits = TotalBitLength(item);
        if (bits == 0 || bits > 32 || !ValueFits(item, value)) bits = 32;
        // A single bit is shown as 0 or 1; the general formula would give 0 here and turn 1 into
        // -1.
        const std::uint32_t largest = bits == 1 ? 1 : (std::uint32_t{1} << (bits - 1)) - 1;
        std::uint32_t cut = LowBits(value, bits);
        // Subtracts 2^bits, undoing the parser's cut: 11 in 4 bits exceeds 7 and becomes -5. At 32
        // bits the sum wraps to 0 and the cast below supplies the sign.
        if (cut > largest) cut -= static_cast<std::uint32_t>(LowBits(0xFFFFFFFF, bits)) + 1;
        text.Format("%ds", static_cast<std::int32_t>(cut));
    } else if (item.TestAttribute(kUnsigned)) {
        text.Format("%uu", value);
    } else {
        text.Format("%u", value);
    }
    if (item.TestAttribute(kWriteOnly)) {
        text += "w";
    } else if (item.TestAttribute(kReadOnly)) {
        text += "r";
    }
    return text;
}

}  // namespace reg
