#pragma once

#include <cstddef>
#include <cstdint>

// Copies `count` pixels: a plain copy for mask 0xFFFF, otherwise each pixel
// ANDed with the mask (the sensor's bit depth). The ranges must not overlap.
void CopyMaskedPixels(std::uint16_t* destination, const std::uint16_t* source, std::size_t count, std::uint16_t mask);

// The mask of a bit depth: (1 << bitDepth) - 1 as 16 bits.
std::uint16_t BitDepthMask(int bitDepth);
