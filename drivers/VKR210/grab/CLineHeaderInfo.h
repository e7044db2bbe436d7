#pragma once

#include <cstdint>

#include "grab/VkrLineHeader.h"

// Finds lines of one sync pattern (first lines or following lines) in a run
// of words and keeps the header fields of the last line it parsed. Positions
// and counts are words; nothing is read at or past `count`.
class CLineHeaderInfo
{
public:
    // Where a parsed line lies, relative to the words handed in.
    struct Line
    {
        std::int64_t start = 0;   // first word to copy
        std::int64_t length = 0;  // words to copy; may be negative for a line shorter than its framing
        std::int64_t next = 0;    // the word after the line
        bool shortPacket = false;
    };

    explicit CLineHeaderInfo(const std::uint16_t (&sync)[VkrLineHeader::kSyncWords]);

    // The next line of this pattern: its sync, a header that fits and a
    // payload that ends within `count`. With `stripHeader` the line starts at
    // its payload; with `stripFraming` a line that is not a short packet
    // loses its framing words.
    bool Parse(bool stripHeader, bool stripFraming, std::int64_t count, const std::uint16_t* words, Line& line);

    // The first sync of this pattern with its four header words; `afterSync`
    // is the index of the word after the sync.
    bool FindHeader(std::int64_t count, const std::uint16_t* words, std::int64_t& afterSync);

    const VkrLineHeader& Header() const { return m_header; }

private:
    std::uint16_t m_sync[VkrLineHeader::kSyncWords];
    VkrLineHeader m_header;
};
