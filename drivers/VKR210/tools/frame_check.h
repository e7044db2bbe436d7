#pragma once

// The checks vkr_stream makes on every frame of a receive mode, against the
// simulated board's test pattern: pixel (x, y) of board frame f is
// (x + y * width + f) mod 65536. A frame sorted from the line layout holds
// one such image per channel, stacked, all of the same board frame.

#include <OpenNI.h>

#include <cstdint>
#include <string>

struct FrameCheck
{
    std::uint32_t mode = 0;
    int images = 1;  // pattern images stacked in a frame
    int lastIndex = -1;
    std::uint64_t frames = 0;
    std::uint64_t bytes = 0;
    std::uint64_t skippedIndexes = 0;

    // Empty when the frame passes; otherwise what is wrong with it.
    std::string Check(const openni::VideoFrameRef& frame);
};
