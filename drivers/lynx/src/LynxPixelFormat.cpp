/*
 * Packs each 4-byte pixel's two 16-bit samples into one 32-bit value in place; with bitDepth 12,
 * samples 1 and 2 become 4096 + 2 = 4098.
 */
#include "lynx/LynxPixelFormat.h"

#include <cstring>

void JoinSamplePairs(std::uint8_t* data, std::size_t pixels, int bitDepth)
{
    for (std::size_t i = 0; i < pixels; ++i) {
        std::uint16_t first = 0, second = 0;
        std::memcpy(&first, data + 4 * i, sizeof first);
        std::memcpy(&second, data + 4 * i + 2, sizeof second);
        const std::uint32_t joined = (static_cast<std::uint32_t>(first) << bitDepth) | second;
        std::memcpy(data + 4 * i, &joined, sizeof joined);
    }
}
