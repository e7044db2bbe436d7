#pragma once

#include <OniCTypes.h>

#include <cstddef>
#include <cstdint>

// Two 10- or 12-bit samples joined into one 32-bit pixel. OpenNI2's headers
// do not name it, so it lives here only and never joins OpenNI2's enums.
inline constexpr int kLynxPixelFormatJoined = 206;

// Bytes a pixel of the format takes; 0 for a format the driver never sends.
inline int LynxBytesPerPixel(int pixelFormat)
{
    switch (pixelFormat) {
    case ONI_PIXEL_FORMAT_DEPTH_1_MM: case ONI_PIXEL_FORMAT_DEPTH_100_UM: case ONI_PIXEL_FORMAT_SHIFT_9_2:
    case ONI_PIXEL_FORMAT_SHIFT_9_3: case ONI_PIXEL_FORMAT_YUV422: case ONI_PIXEL_FORMAT_GRAY16:
    case ONI_PIXEL_FORMAT_YUYV:
        return 2;
    case ONI_PIXEL_FORMAT_RGB888: return 3;
    case ONI_PIXEL_FORMAT_GRAY8: case ONI_PIXEL_FORMAT_JPEG: return 1;
    case kLynxPixelFormatJoined: return 4;
    default: return 0;
    }
}

// Rewrites each 4-byte pixel of two 16-bit little-endian samples in place as
// one value: the first sample shifted left by `bitDepth`, OR the second.
void JoinSamplePairs(std::uint8_t* data, std::size_t pixels, int bitDepth);
