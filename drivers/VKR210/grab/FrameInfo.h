#pragma once

#include <cstdint>

// What the grabber tells the stream of a received frame: the first three
// 32-bit words of the client library's frame buffer (signature, width |
// height << 16, frame number), its last four words, and the board's own
// frame number (all ones when unknown).
struct FrameInfo
{
    std::uint32_t signature = 0;
    std::uint32_t size = 0;
    std::uint32_t frameNumber = 0;
    std::uint32_t lastWords[4] = {};
    std::uint32_t boardFrameNumber = 0xFFFFFFFF;
};
