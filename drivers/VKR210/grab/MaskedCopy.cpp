#include "grab/MaskedCopy.h"

#include <cstring>

void CopyMaskedPixels(std::uint16_t* destination, const std::uint16_t* source, std::size_t count, std::uint16_t mask)
{
    if (count == 0) return;
    if (mask == 0xFFFF) {
        std::memcpy(destination, source, count * sizeof(std::uint16_t));
        return;
    }
    // Eight pixels at a time through the compiler's generic vectors (SSE2 on
    // x86-64, plain words elsewhere), loaded and stored unaligned.
    using Pixels8 = std::uint16_t __attribute__((vector_size(16)));
    const Pixels8 masks = {mask, mask, mask, mask, mask, mask, mask, mask};
    std::size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        Pixels8 block;
        std::memcpy(&block, source + i, sizeof(block));
        block &= masks;
        std::memcpy(destination + i, &block, sizeof(block));
    }
    for (; i < count; ++i) destination[i] = source[i] & mask;
}

std::uint16_t BitDepthMask(int bitDepth)
{
    if (bitDepth <= 0) return 0;
    if (bitDepth >= 16) return 0xFFFF;
    return static_cast<std::uint16_t>((1u << bitDepth) - 1);
}
