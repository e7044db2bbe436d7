/*
 * Splits a frame of 16-bit words into channels by its line headers and copies the lines out as
 * equally wide rows, one channel below the other. CheckChannelRange walks a sample frame through
 * AnalyzeChannel and records where each channel starts, how many words it covers and how large it
 * is. SortLines cuts later frames at those recorded places and has SortChannel write each block.
 * The check therefore has to find a channel before SortLines does anything, and Reset makes it
 * refuse again. Positions and lengths count words, not bytes.
 */
#include "grab/CLineHeader.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "grab/MaskedCopy.h"
#include "tq/win32/debug_output.h"

namespace {

constexpr const char* kCheckSource = "CLineHeader::CheckChannelRange";

std::int32_t RoundUpToEven(std::int32_t value)
{
    return value + (value & 1);
}

// True when one of the whole blocks of `blockWords` words, cut from the
// start of the gap, is all zeros: the padding between two channels.
bool GapHoldsZeroBlock(const std::uint16_t* gap, std::int64_t gapWords, std::int64_t blockWords)
{
    // Blocks lie at fixed steps from the start of the gap, and a shorter rest is ignored: a gap of
    // 70 words with blocks of 32 tests words 0 to 31 and 32 to 63. Zeros in words 16 to 47 alone
    // do not count. `blockWords` must be at least 1 or the loop would not advance;
    // CheckChannelRange sees to that.
    for (std::int64_t block = 0; block + blockWords <= gapWords; block += blockWords) {
        if (std::all_of(gap + block, gap + block + blockWords, [](std::uint16_t word) { return word == 0; })) {
            return true;
        }
    }
    return false;
}

template <class... Args>
void DebugOutput(const char* format, Args... args)
{
    char text[256];
    std::snprintf(text, sizeof(text), format, args...);
    tq::win32::OutputDebugStringA(text);
}

}  // namespace

CLineHeader::CLineHeader()
    : m_firstLine(VkrLineHeader::kFirstLineSync), m_followingLine(VkrLineHeader::kFollowingLineSync)
{
}

void CLineHeader::Reset()
{
    // The two sync patterns stay, so ParseFrameHeader still finds line numbers with sorting off.
    m_sortData = CLineHeaderSortData{};
}

bool CLineHeader::AnalyzeChannel(bool stripHeader, bool stripFraming, std::int64_t headerSize, std::int64_t alignment,
                                 std::int64_t count, const std::uint16_t* words, ChannelRange& range)
{
    CLineHeaderInfo::Line line;
    // Lines are measured whole here, with header and framing; what stripping removes is taken off
    // once at the end.
    if (!m_firstLine.Parse(false, false, count, words, line)) return false;
    const std::int64_t syncStart = line.start;
    std::int64_t lines = 1;
    std::int64_t shortLines = line.shortPacket ? 1 : 0;
    std::int64_t widest = line.length;
    std::int64_t covered = line.next - syncStart;

    // Each parse starts at the end of the line before, so line.start is the gap and line.next the
    // gap plus the line. That keeps `at` equal to syncStart + covered.
    for (std::int64_t at = line.next; at < count;) {
        if (!m_followingLine.Parse(false, false, count - at, words + at, line)) break;
        if (GapHoldsZeroBlock(words + at, line.start, headerSize)) break;  // the next channel's line
        ++lines;
        shortLines += line.shortPacket ? 1 : 0;
        widest = std::max(widest, line.length);
        covered += line.next;
        at += line.next;
    }

    const std::int64_t overhead =
        (stripHeader ? VkrLineHeader::kWords : 0) + (stripFraming ? VkrLineHeader::kFramingWords : 0);
    // A last line that runs past the received words makes the whole channel invalid.
    if (syncStart + covered > count) return false;
    range.start = syncStart;
    range.covered = covered;
    range.width = static_cast<std::int32_t>(std::max<std::int64_t>(widest - overhead, 0));
    // SortChannel leaves out short packets when framing is stripped, so they must not count as
    // rows here.
    range.height = static_cast<std::int32_t>(lines - (stripFraming ? shortLines : 0));
    // The next search begins a whole number of alignment steps after this channel's sync. With
    // 1000 words covered, alignment 256 and a sync at word 10, it begins at word 1034.
    range.next = syncStart + (covered + alignment - 1) / alignment * alignment;
    return true;
}

int CLineHeader::CheckChannelRange(int maxChannels, bool stripHeader, bool stripFraming, int headerSize, int alignment,
                                   std::int64_t count, const std::uint16_t* words)
{
    // Refused arguments return before the reset, so the result of an earlier check stays in force.
    // The channel limit keeps `ch` within the per-channel arrays.
    if (maxChannels > CLineHeaderSortData::kMaxChannels || count < 1 || words == nullptr) return 0;
    Reset();
    const std::int64_t step = std::max(alignment, 1);
    std::int64_t offset = 0;
    for (int ch = 0; ch < maxChannels && count >= 1 && headerSize >= 1; ++ch) {
        ChannelRange range;
        if (!AnalyzeChannel(stripHeader, stripFraming, headerSize, step, count, words + offset, range)) break;
        // AnalyzeChannel counts from where its search began; the stored start counts from the
        // start of the frame.
        m_sortData.start[ch] = range.start + offset;
        m_sortData.covered[ch] = range.covered;
        m_sortData.width[ch] = range.width;
        m_sortData.height[ch] = range.height;
        m_sortData.widest = std::max(m_sortData.widest, range.width);
        m_sortData.tallest = std::max(m_sortData.tallest, range.height);
        ++m_sortData.channelCount;
        DebugOutput("%s : ch[%d] pos=%d, num=%d, w=%d, h=%d.\n", kCheckSource, ch,
                    static_cast<int>(m_sortData.start[ch]), static_cast<int>(range.covered), range.width, range.height);
        // Both move together, so the search stays within the frame. Rounding up may carry it past
        // the end; `count` then drops below 1 and the loop stops.
        offset += range.next;
        count -= range.next;
    }
    m_sortData.widestEven = RoundUpToEven(m_sortData.widest);
    m_sortData.tallestEven = RoundUpToEven(m_sortData.tallest);
    DebugOutput("%s : channel num=%d, w_max=%d(%d), h_max=%d(%d).\n", kCheckSource, m_sortData.channelCount,
                m_sortData.widestEven, m_sortData.widest, m_sortData.tallestEven, m_sortData.tallest);
    return m_sortData.channelCount;
}

bool CLineHeader::SortChannel(bool stripHeader, bool stripFraming, std::int64_t count, const std::uint16_t* source,
                              int offsetX, int offsetY, std::uint16_t mask, int outWidth, int lines,
                              std::uint16_t* destination)
{
    if (count < 1 || outWidth < 1 || lines < 1 || offsetX < 0 || offsetY < 0 || source == nullptr ||
        destination == nullptr) {
        return false;
    }
    int written = 0;
    int skipped = 0;
    std::uint16_t* row = destination;
    for (std::int64_t at = 0; at < count && written < lines;) {
        // The range begins at the channel's first sync, so only its first line carries the
        // first-line pattern.
        CLineHeaderInfo& pattern = at == 0 ? m_firstLine : m_followingLine;
        CLineHeaderInfo::Line line;
        if (!pattern.Parse(stripHeader, stripFraming, count - at, source + at, line)) break;
        const std::uint16_t* lineWords = source + at;
        at += line.next;
        // Skipping comes before the test for short packets, so those count towards offsetY as
        // well.
        if (skipped < offsetY) {
            ++skipped;
            continue;
        }
        if (stripFraming && line.shortPacket) continue;
        // A line shorter than offsetX gives an empty row.
        const std::int64_t pixels = std::clamp<std::int64_t>(line.length - offsetX, 0, outWidth);
        if (pixels > 0) CopyMaskedPixels(row, lineWords + line.start + offsetX, static_cast<std::size_t>(pixels), mask);
        std::fill(row + pixels, row + outWidth, std::uint16_t{0});
        row += outWidth;
        ++written;
    }
    // With no row written, for example when offsetY skips all lines, the failure passes through
    // SortLines and CopyPixels crops instead.
    if (written == 0) return false;
    std::fill(row, destination + std::int64_t{outWidth} * lines, std::uint16_t{0});
    return true;
}

bool CLineHeader::SortLines(bool stripHeader, bool stripFraming, std::int64_t count, const std::uint16_t* source,
                            int offsetX, int offsetY, std::uint16_t mask, int outWidth, int outHeight,
                            std::uint16_t* destination)
{
    if (count < 1 || outWidth < 1 || outHeight < 1 || source == nullptr || destination == nullptr ||
        m_sortData.channelCount < 1) {
        return false;
    }
    // Each channel gets a block of the same height, so a channel's place in the picture does not
    // depend on how many lines the others have. Missing rows are zeros.
    const int blockLines = m_sortData.tallestEven;
    int linesLeft = outHeight;
    std::uint16_t* block = destination;
    for (int ch = 0; ch < m_sortData.channelCount; ++ch) {
        // A frame shorter than the checked one ends where its words end.
        const std::int64_t available = count - m_sortData.start[ch];
        if (available < 1) break;
        if (linesLeft < 1) return true;
        const std::int64_t words = std::min(available, m_sortData.covered[ch]);
        // The last block is cut to fit: blocks of 542 lines in an output of 1000 give 542 and then
        // 458.
        const int lines = std::min(linesLeft, blockLines);
        // The offsets apply to each channel separately, not to the stacked picture.
        if (!SortChannel(stripHeader, stripFraming, words, source + m_sortData.start[ch], offsetX, offsetY, mask,
                         outWidth, lines, block)) {
            return false;
        }
        block += std::int64_t{outWidth} * lines;
        linesLeft -= lines;
    }
    // Zeros the rows no channel filled: two blocks of 542 lines in an output of 1200 leave 116.
    // Channels missing from a short frame end up here too.
    std::fill(block, block + std::int64_t{outWidth} * linesLeft, std::uint16_t{0});
    return true;
}
