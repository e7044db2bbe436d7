#pragma once

#include <cstdint>

namespace tessera {

// Degrees Celsius of a temperature word whose bits 3 to 15 hold a 13-bit two's
// complement number in sixteenths of a degree.
inline float thirteen_bit_celsius(std::uint64_t word)
{
    int value = static_cast<int>((word >> 3) & 0x1FFF);
    if ((value & 0x1000) != 0) {
        value -= 8192;
    }
    return static_cast<float>(value * 0.0625);
}

}  // namespace tessera
