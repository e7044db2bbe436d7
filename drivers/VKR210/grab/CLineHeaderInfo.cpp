/*
 * Scans 16-bit words for one four-word sync pattern, decodes the header behind it and works out
 * which words of that line to copy. Parse relies on FindHeader, which leaves the decoded fields in
 * m_header for Header(), then checks the line against the count and trims header and framing as
 * asked.
 */
#include "grab/CLineHeaderInfo.h"

#include <algorithm>
#include <iterator>

CLineHeaderInfo::CLineHeaderInfo(const std::uint16_t (&sync)[VkrLineHeader::kSyncWords])
{
    std::copy(std::begin(sync), std::end(sync), m_sync);
}

bool CLineHeaderInfo::FindHeader(std::int64_t count, const std::uint16_t* words, std::int64_t& afterSync)
{
    if (words == nullptr) return false;
    // A foreign word restarts the match, at 1 when it is itself the first sync word.
    std::uint32_t matched = 0;
    std::int64_t i = 0;
    for (; i < count && matched < VkrLineHeader::kSyncWords; ++i) {
        if (words[i] == m_sync[matched]) {
            ++matched;
        } else {
            matched = words[i] == m_sync[0] ? 1 : 0;
        }
    }
    // The loop also ends when the words run out, so a full match is checked first; the four header
    // words must then still fit.
    if (matched < VkrLineHeader::kSyncWords || count - i < 4) return false;
    m_header = VkrLineHeader::Decode(words + i);
    afterSync = i;
    return true;
}

bool CLineHeaderInfo::Parse(bool stripHeader, bool stripFraming, std::int64_t count, const std::uint16_t* words,
                            Line& line)
{
    if (count < VkrLineHeader::kWords || words == nullptr) return false;
    std::int64_t afterSync = 0;
    if (!FindHeader(count, words, afterSync)) return false;
    const std::int64_t syncStart = afterSync - VkrLineHeader::kSyncWords;
    const std::int64_t lineWords = std::int64_t{m_header.length} + VkrLineHeader::kWords;
    // Only the first sync is tried, and m_header already holds its fields even when this returns
    // false.
    if (count - lineWords - syncStart < 0) return false;  // the line runs past the words received

    line.start = syncStart + (stripHeader ? VkrLineHeader::kWords : 0);
    line.length = lineWords - (stripHeader ? VkrLineHeader::kWords : 0);
    // A short packet has 4 or 6 payload words, so its first one lies within the line.
    line.shortPacket = (m_header.length == 4 || m_header.length == 6) &&
                       VkrLineHeader::IsShortPacket(m_header.length, words[syncStart + VkrLineHeader::kWords]);
    // With 100 payload words and both flags set, start becomes syncStart + 12, length 94 and next
    // syncStart + 108.
    if (stripFraming && !line.shortPacket) {
        line.start += VkrLineHeader::kFramingLeadingWords;
        line.length -= VkrLineHeader::kFramingWords;
    }
    line.next = syncStart + lineWords;
    return true;
}
