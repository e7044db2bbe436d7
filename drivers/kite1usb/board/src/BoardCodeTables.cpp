/*
 * Turns lane counts, channel modes and bit widths into the codes of the interface-mode records,
 * and grades how far a board supports the AV format. The table functions hand their value-to-code
 * pairs to Lookup, which scans them in order. A value not in the table gives nullopt, which
 * callers must tell apart from 0, a valid code in every table here.
 */
#include "BoardCodeTables.h"

#include <initializer_list>
#include <utility>

#include "kite1usb/FpgaCommandRecord.h"

namespace {

using CodeTable = std::initializer_list<std::pair<std::uint32_t, std::uint8_t>>;

std::optional<std::uint8_t> Lookup(CodeTable table, std::uint32_t value)
{
    for (const auto& [given, code] : table) {
        if (given == value) return code;
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::uint8_t> MipiLaneCode(std::uint32_t lanes)
{
    return Lookup({{1, 1}, {2, 0}, {3, 2}, {4, 3}, {6, 4}, {8, 5}}, lanes);
}

std::optional<std::uint8_t> AvFormatLaneCode(std::uint32_t lanes)
{
    return Lookup({{0, 8}, {1, 0}, {2, 1}, {4, 2}, {6, 3}, {8, 4}, {10, 5}}, lanes);
}

// Adds 12 and 14 lanes to the AV-format table. Other values fall through to it, so 10 gives 5, 0
// gives 8 and 5 gives nullopt.
std::optional<std::uint8_t> SlvsecLaneCode(std::uint32_t lanes)
{
    if (lanes == 12) return 6;
    if (lanes == 14) return 7;
    return AvFormatLaneCode(lanes);
}

std::optional<std::uint8_t> LvdsChannelModeCode(std::uint32_t channelMode)
{
    return Lookup({{1, 1}, {2, 0}, {4, 2}}, channelMode);
}

// These codes use only the high four bits and the codes of MipiLaneCode only the low four, so the
// two never overlap.
std::optional<std::uint8_t> MipiWidthBits(std::uint32_t bitWidth)
{
    return Lookup({{8, 0x10}, {10, 0x00}, {12, 0x20}, {14, 0x40}, {16, 0x60}, {20, 0x70}}, bitWidth);
}

std::optional<std::uint8_t> LvdsWidthBits(std::uint32_t bitWidth)
{
    return Lookup({{10, 0x00}, {12, 0x20}, {14, 0x40}}, bitWidth);
}

std::optional<std::uint8_t> AvFormatWidthBits(std::uint32_t bitWidth)
{
    return Lookup({{8, 0x60}, {10, 0x00}, {12, 0x20}, {14, 0x40}}, bitWidth);
}

std::optional<std::uint8_t> SlvsecWidthCode(std::uint32_t bitWidth)
{
    return Lookup({{8, 4}, {10, 0}, {12, 1}, {14, 2}, {16, 3}}, bitWidth);
}

std::uint32_t CheckAvFormatSupport(std::uint32_t kind, std::uint32_t rtlMajor, std::uint32_t rtlMinor)
{
    if (kind < kKite1 || kind > kMeridianCam) return 0;
    if (kind == kKite2) {
        // The minor number counts only within its own major: 2.30 and 3.20 give 3, yet 3.5 gives
        // 1. From major 4 on, the minor is ignored.
        const bool current = (rtlMajor == 2 && rtlMinor >= 30) || (rtlMajor == 3 && rtlMinor >= 20) || rtlMajor >= 4;
        return current ? 3 : 1;
    }
    return IsMainGroupBoard(kind) || kind == kHbusb30 ? 3 : 0;
}
