#pragma once

#include <array>
#include <cstdint>

namespace tessera {

inline constexpr std::uint32_t invalid_software_id = 0xFFFFFFFF;

// Upper 16 bits of a supported software id (the sensor), in the order the
// failure messages list them.
inline constexpr std::array<std::uint32_t, 18> SUPPORTED_SENSOR_IDS{
    0x00000000, 0x00010000, 0x00020000, 0x00100000, 0x00400000, 0x00200000,
    0x00210000, 0x00220000, 0x00230000, 0x00240000, 0x00420000, 0x00430000,
    0x00300000, 0x00030000, 0x00500000, 0x00510000, 0x00600000, 0x00610000};

// Lower 16 bits of a supported software id (the variant).
inline constexpr std::array<std::uint32_t, 28> SUPPORTED_SOFTWARE_ID_LOW_PARTS{
    0x0000, 0x0101, 0x0102, 0x0103, 0x0104, 0x0201, 0x0202, 0x0210, 0x0301, 0x0311,
    0x0312, 0x0302, 0x0304, 0x0305, 0x0306, 0x0401, 0x0402, 0x0405, 0x0500, 0x0501,
    0x0502, 0x0503, 0x0504, 0x0505, 0x0508, 0x0509, 0x0601, 0x0701};

// The id itself when both halves are supported, else invalid_software_id.
std::uint32_t validate_software_id(std::uint32_t software_id) noexcept;

}  // namespace tessera
