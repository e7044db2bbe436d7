#pragma once

#include <cstdint>

// What the channel check found in one frame: where each channel's lines lie
// and how large its sorted image is. Positions and counts are 16-bit words.
struct CLineHeaderSortData
{
    static constexpr int kMaxChannels = 256;

    int channelCount = 0;
    std::int64_t start[kMaxChannels] = {};    // the channel's first sync in the pixel area
    std::int64_t covered[kMaxChannels] = {};  // words its lines (and the gaps between them) cover
    std::int32_t width[kMaxChannels] = {};    // pixels of its longest line
    std::int32_t height[kMaxChannels] = {};   // its lines
    std::int32_t widest = 0;
    std::int32_t tallest = 0;
    std::int32_t widestEven = 0;
    std::int32_t tallestEven = 0;
};
