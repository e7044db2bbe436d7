#include "grab/MaskedCopy.h"

#include <cstring>

void CopyMaskedPixels(std::uint16_t* destination, const std::uint16_t* source, std::size_t count, std::uint16_t mask)
{
    if (count == 0) return;
    if (mask == 0xFFFF) {
        std::memcpy(destination, source, count * sizeof(std::uint16_t));
        return;
    }
    // Blocks of a fixed width, which the compiler turns into vector ANDs.
    constexpr std::size_t kBlock = 16;
    std::size_t i = 0;
    for (; i + kBlock <= count; i += kBlock) {
        for (std::size_t k = 0; k < kBlock; ++k) destination[i + k] = source[i + k] & mask;
    }
    for (; i < count; ++i) destination[i] = source[i] & mask;
}

std::uint16_t BitDepthMask(int bitDepth)
{
    if (bitDepth <= 0) return 0;
    if (bitDepth >= 16) return 0xFFFF;
    return static_cast<std::uint16_t>((1u << bitDepth) - 1);
}
