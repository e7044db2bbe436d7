#pragma once

#include <cstdint>

#include "grab/CLineHeaderInfo.h"
#include "grab/CLineHeaderSortData.h"

// The lines of a multi-channel frame: the channel check measures where each
// channel's lines lie (once, while the grabber probes the geometry), and
// SortLines then stacks the channels of every received frame one below the
// other, cropped and masked. Counts and positions are 16-bit words; nothing
// is read at or past the count handed in, nor written past outWidth x
// outHeight words of the destination.
class CLineHeader
{
public:
    CLineHeader();

    // The number of channels found (0 for none or bad arguments), at most
    // maxChannels (itself at most 256). A channel ends where the gap before a
    // line holds a whole block of headerSize zero words; the next one starts
    // at the following multiple of alignment.
    int CheckChannelRange(int maxChannels, bool stripHeader, bool stripFraming, int headerSize, int alignment,
                          std::int64_t count, const std::uint16_t* words);

    // Sorts a frame of the checked layout into outWidth x outHeight words:
    // per channel its rows (from offsetY, each from offsetX), pixels ANDed
    // with mask, every row and channel block padded with zeros. False when
    // nothing could be sorted (the destination may then hold part of it).
    bool SortLines(bool stripHeader, bool stripFraming, std::int64_t count, const std::uint16_t* source, int offsetX,
                   int offsetY, std::uint16_t mask, int outWidth, int outHeight, std::uint16_t* destination);

    void Reset();

    const CLineHeaderSortData& SortData() const { return m_sortData; }
    CLineHeaderInfo& FirstLine() { return m_firstLine; }
    CLineHeaderInfo& FollowingLine() { return m_followingLine; }

private:
    struct ChannelRange
    {
        std::int64_t start = 0;
        std::int64_t covered = 0;
        std::int32_t width = 0;
        std::int32_t height = 0;
        std::int64_t next = 0;
    };

    bool AnalyzeChannel(bool stripHeader, bool stripFraming, std::int64_t headerSize, std::int64_t alignment,
                        std::int64_t count, const std::uint16_t* words, ChannelRange& range);
    bool SortChannel(bool stripHeader, bool stripFraming, std::int64_t count, const std::uint16_t* source, int offsetX,
                     int offsetY, std::uint16_t mask, int outWidth, int lines, std::uint16_t* destination);

    CLineHeaderInfo m_firstLine;
    CLineHeaderInfo m_followingLine;
    CLineHeaderSortData m_sortData;
};
