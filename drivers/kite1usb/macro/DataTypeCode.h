#pragma once

#include <cstdint>

// The fields of a 16-bit data-type code.
namespace kite_macro {

struct CodeField
{
    std::uint32_t shift;
    std::uint32_t mask;

    constexpr std::uint32_t Of(std::uint32_t code) const { return code >> shift & mask; }
};

struct DataTypeFields
{
    CodeField interface;  // see DataInterface
    CodeField lanes;      // LVDS: the channel mode
    CodeField mipiOption;
    CodeField avFormatOption;  // also picks the second half of the AV-format lane table
    CodeField bit2;            // interface 1: 1 LVDS, 0 AVCIS; parallel option A
    CodeField bit1;            // parallel option B
    CodeField bit0;            // LVDS, SMIA or parallel option C
};

inline constexpr DataTypeFields kDataTypeFields{{12, 0xF}, {8, 0xF}, {4, 1}, {3, 1}, {2, 1}, {1, 1}, {0, 1}};

enum DataInterface : std::uint32_t
{
    kLvdsOrAvcis = 1,
    kSmia = 2,
    kParallel = 3,
    kMipi = 4,
    kAvFormat = 5,
    kSlvsec = 6,
};

}  // namespace kite_macro
