#pragma once

#include <cstdint>

#include "kite1usb/FpgaCommandRecord.h"
#include "oniutil/log.h"

inline constexpr const char* kKiteBoardMask = "KiteBoardModule";

// A record from values of any width: each field keeps its low 8 bits.
constexpr FpgaCommandRecord Rec(std::uint32_t command, std::uint32_t p0 = 0, std::uint32_t p1 = 0, std::uint32_t p2 = 0,
                                std::uint32_t p3 = 0)
{
    return FpgaCommandRecord{static_cast<std::uint8_t>(command),
                             {static_cast<std::uint8_t>(p0), static_cast<std::uint8_t>(p1),
                              static_cast<std::uint8_t>(p2), static_cast<std::uint8_t>(p3)}};
}

// A flag counts as set only when it equals 1.
constexpr std::uint32_t Is1(std::uint32_t flag)
{
    return flag == 1 ? 1 : 0;
}

constexpr std::uint32_t Not1(std::uint32_t flag)
{
    return flag != 1 ? 1 : 0;
}

constexpr std::uint32_t BigEndian32(const std::uint8_t* d)
{
    return std::uint32_t{d[0]} << 24 | std::uint32_t{d[1]} << 16 | std::uint32_t{d[2]} << 8 | d[3];
}

// The three-wire commands carry each byte with its bit order reversed.
constexpr std::uint8_t ReverseBits(std::uint8_t value)
{
    std::uint8_t reversed = 0;
    for (int bit = 0; bit < 8; ++bit) {
        if ((value & (1u << bit)) != 0) reversed = static_cast<std::uint8_t>(reversed | (0x80u >> bit));
    }
    return reversed;
}
