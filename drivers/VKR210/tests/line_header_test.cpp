#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "grab/CLineHeader.h"
#include "sim/vkr_line_layout.h"

namespace {

using Words = std::vector<std::uint16_t>;

Words Counting(std::size_t n, std::uint16_t first)
{
    Words words(n);
    std::iota(words.begin(), words.end(), first);
    return words;
}

// One channel's lines as the board lays them out.
struct Channel
{
    std::uint32_t lineWords;
    std::uint32_t lines;
    std::uint16_t firstPixel;
};

Words LayOut(const std::vector<Channel>& channels, const sim::line_layout_options& options)
{
    std::vector<Words> pixels;
    std::vector<sim::line_channel> laid;
    for (const auto& channel : channels) {
        pixels.push_back(Counting(std::size_t{channel.lineWords} * channel.lines, channel.firstPixel));
    }
    for (std::size_t i = 0; i < channels.size(); ++i) laid.push_back({pixels[i], channels[i].lineWords});
    return sim::lay_out_lines(laid, 0x00120034, options).words;
}

// The sorted image a channel gives: its rows from offsetY on, each from
// offsetX, cut to `width`, in a block of width x blockLines words.
Words SortedBlock(const Channel& channel, int offsetX, int offsetY, int width, int blockLines)
{
    Words block(std::size_t(width) * blockLines, 0);
    for (int row = 0; row + offsetY < int(channel.lines) && row < blockLines; ++row) {
        for (int x = 0; x < width && x + offsetX < int(channel.lineWords); ++x) {
            block[row * width + x] =
                static_cast<std::uint16_t>(channel.firstPixel + (row + offsetY) * channel.lineWords + x + offsetX);
        }
    }
    return block;
}

Words Stacked(const std::vector<Words>& blocks)
{
    Words all;
    for (const auto& block : blocks) all.insert(all.end(), block.begin(), block.end());
    return all;
}

TEST(CLineHeaderInfo, SyncSplitByAForeignWordIsFoundAtItsSecondStart)
{
    const Words words{0xFFFF, 0xF0F0, 0x1234, 0xFFFF, 0xF0F0, 0xF0F0, 0xFFFF, 0xA100, 0x0003, 0x0001, 0x0002, 7, 8, 9};
    CLineHeader header;
    CLineHeaderInfo::Line line;
    ASSERT_TRUE(header.FirstLine().Parse(false, false, std::int64_t(words.size()), words.data(), line));
    EXPECT_EQ(line.start, 3);
    EXPECT_EQ(line.length, 11);
    EXPECT_EQ(line.next, 14);
    EXPECT_FALSE(line.shortPacket);
    EXPECT_EQ(header.FirstLine().Header().fieldA, 0xA);
    EXPECT_EQ(header.FirstLine().Header().fieldB, 0x1);
    EXPECT_EQ(header.FirstLine().Header().length, 3u);
    EXPECT_EQ(header.FirstLine().Header().number, 0x00010002u);
}

// Parsing stops at the words received: a header or payload past them is no line.
TEST(CLineHeaderInfo, LineMustEndWithinTheWordsReceived)
{
    const Words words{0xFFFF, 0x0F0F, 0x0F0F, 0xFFFF, 0, 3, 0, 1, 5, 6, 7};
    CLineHeader header;
    CLineHeaderInfo::Line line;
    for (std::int64_t count = 0; count < std::int64_t(words.size()); ++count) {
        const Words cut(words.begin(), words.begin() + count);
        EXPECT_FALSE(header.FollowingLine().Parse(false, false, count, cut.data(), line)) << count;
    }
    EXPECT_TRUE(header.FollowingLine().Parse(false, false, std::int64_t(words.size()), words.data(), line));
    EXPECT_FALSE(header.FirstLine().Parse(false, false, std::int64_t(words.size()), words.data(), line));
}

// Short packets: length 4 with data type 0 or 1, length 6 with data type 1.
TEST(CLineHeaderInfo, ShortPacketsAndStripping)
{
    struct Case
    {
        std::uint16_t length;
        std::uint16_t dataType;
        bool isShort;
    };
    const std::vector<Case> cases{{4, 0x00, true}, {4, 0x01, true},  {4, 0x02, false}, {4, 0xC1, true},
                                  {6, 0x01, true}, {6, 0x00, false}, {5, 0x01, false}, {10, 0x2C, false}};
    for (const auto& c : cases) {
        Words words{0xFFFF, 0xF0F0, 0xF0F0, 0xFFFF, 0, c.length, 0, 0};
        words.push_back(c.dataType);
        words.resize(8 + c.length, 0);
        CLineHeader header;
        CLineHeaderInfo::Line line;
        ASSERT_TRUE(header.FirstLine().Parse(true, true, std::int64_t(words.size()), words.data(), line));
        EXPECT_EQ(line.shortPacket, c.isShort) << c.length << " " << c.dataType;
        EXPECT_EQ(line.start, c.isShort ? 8 : 12);
        EXPECT_EQ(line.length, c.isShort ? c.length : c.length - 6);
    }
}

TEST(CLineHeader, TwoChannelsOfFourLinesSortOneBelowTheOther)
{
    const std::vector<Channel> channels{{100, 4, 1000}, {100, 4, 3000}};
    const Words frame = LayOut(channels, {false, 0});
    CLineHeader header;
    ASSERT_EQ(header.CheckChannelRange(256, true, false, 32, 256, std::int64_t(frame.size()), frame.data()), 2);
    const auto& data = header.SortData();
    EXPECT_EQ(data.start[0], 0);
    EXPECT_EQ(data.start[1], 512);
    EXPECT_EQ(data.covered[0], 432);
    EXPECT_EQ(data.width[0], 100);
    EXPECT_EQ(data.width[1], 100);
    EXPECT_EQ(data.height[0], 4);
    EXPECT_EQ(data.height[1], 4);
    EXPECT_EQ(data.widestEven, 100);
    EXPECT_EQ(data.tallestEven, 4);

    Words sorted(100 * 8, 0xEEEE);
    ASSERT_TRUE(
        header.SortLines(true, false, std::int64_t(frame.size()), frame.data(), 0, 0, 0xFFFF, 100, 8, sorted.data()));
    EXPECT_EQ(sorted, Stacked({SortedBlock(channels[0], 0, 0, 100, 4), SortedBlock(channels[1], 0, 0, 100, 4)}));
}

// Channels of unequal size: every channel gets a block of the tallest
// channel's lines, and rows the widest line's pixels, both rounded up to
// even; what a channel lacks is zero.
TEST(CLineHeader, UnequalChannelsArePaddedWithZeros)
{
    const std::vector<Channel> channels{{101, 5, 1}, {50, 3, 20000}};
    const Words frame = LayOut(channels, {false, 0});
    CLineHeader header;
    ASSERT_EQ(header.CheckChannelRange(256, true, false, 32, 256, std::int64_t(frame.size()), frame.data()), 2);
    EXPECT_EQ(header.SortData().widest, 101);
    EXPECT_EQ(header.SortData().tallest, 5);
    EXPECT_EQ(header.SortData().widestEven, 102);
    EXPECT_EQ(header.SortData().tallestEven, 6);

    Words sorted(102 * 12, 0xEEEE);
    ASSERT_TRUE(
        header.SortLines(true, false, std::int64_t(frame.size()), frame.data(), 0, 0, 0xFFFF, 102, 12, sorted.data()));
    EXPECT_EQ(sorted, Stacked({SortedBlock(channels[0], 0, 0, 102, 6), SortedBlock(channels[1], 0, 0, 102, 6)}));
}

// Packet framing: the frame-start and frame-end packets count for neither
// width nor height and are not copied; the framing words are cut off.
TEST(CLineHeader, StrippedShortPacketsAndFraming)
{
    const std::vector<Channel> channels{{64, 3, 100}, {64, 3, 900}};
    const Words frame = LayOut(channels, {true, 0});
    struct Case
    {
        bool stripFraming;
        int width;
        int height;
    };
    for (const Case c : {Case{true, 64, 3}, Case{false, 70, 5}}) {
        CLineHeader header;
        ASSERT_EQ(
            header.CheckChannelRange(256, true, c.stripFraming, 32, 256, std::int64_t(frame.size()), frame.data()), 2);
        EXPECT_EQ(header.SortData().width[0], c.width);
        EXPECT_EQ(header.SortData().height[0], c.height);
    }
    CLineHeader header;
    header.CheckChannelRange(256, true, true, 32, 256, std::int64_t(frame.size()), frame.data());
    Words sorted(64 * 8, 0xEEEE);
    ASSERT_TRUE(
        header.SortLines(true, true, std::int64_t(frame.size()), frame.data(), 0, 0, 0xFFFF, 64, 8, sorted.data()));
    EXPECT_EQ(sorted, Stacked({SortedBlock(channels[0], 0, 0, 64, 4), SortedBlock(channels[1], 0, 0, 64, 4)}));
}

// Header kind 1 aligns channels at 128 words; checked with kind 0's
// alignment of 256 the second channel is missed.
TEST(CLineHeader, HeaderKindOneAlignment)
{
    const std::vector<Channel> channels{{100, 3, 1}, {100, 3, 5000}};
    const Words frame = LayOut(channels, {false, 1});
    CLineHeader header;
    ASSERT_EQ(header.CheckChannelRange(256, true, false, 16, 128, std::int64_t(frame.size()), frame.data()), 2);
    EXPECT_EQ(header.SortData().start[1], 384);
    EXPECT_EQ(header.CheckChannelRange(256, true, false, 32, 256, std::int64_t(frame.size()), frame.data()), 1);
}

// The channel limit and the arguments the check refuses.
TEST(CLineHeader, ChannelLimitAndRefusedArguments)
{
    const Words frame = LayOut({{20, 2, 1}, {20, 2, 100}, {20, 2, 200}}, {false, 0});
    const auto count = std::int64_t(frame.size());
    CLineHeader header;
    EXPECT_EQ(header.CheckChannelRange(256, true, false, 32, 256, count, frame.data()), 3);
    EXPECT_EQ(header.CheckChannelRange(2, true, false, 32, 256, count, frame.data()), 2);
    EXPECT_EQ(header.CheckChannelRange(257, true, false, 32, 256, count, frame.data()), 0);
    EXPECT_EQ(header.CheckChannelRange(256, true, false, 0, 256, count, frame.data()), 0);
    EXPECT_EQ(header.CheckChannelRange(256, true, false, 32, 256, 0, frame.data()), 0);
    EXPECT_EQ(header.CheckChannelRange(256, true, false, 32, 256, count, nullptr), 0);
    // Without an alignment each channel is looked for right after the last.
    EXPECT_EQ(header.CheckChannelRange(256, true, false, 32, 0, count, frame.data()), 3);
    header.Reset();
    Words sorted(20 * 4);
    EXPECT_FALSE(header.SortLines(true, false, count, frame.data(), 0, 0, 0xFFFF, 20, 4, sorted.data()));
}

// A line whose length runs past the end of the buffer ends its channel.
TEST(CLineHeader, LineOverrunningTheBufferEndsTheChannel)
{
    Words frame = LayOut({{30, 4, 1}}, {false, 0});
    frame[3 * 38 + 5] = 200;  // the fourth line claims 200 payload words
    CLineHeader header;
    ASSERT_EQ(header.CheckChannelRange(256, true, false, 32, 256, std::int64_t(frame.size()), frame.data()), 1);
    EXPECT_EQ(header.SortData().height[0], 3);
    EXPECT_EQ(header.SortData().covered[0], 3 * 38);
}

// Offsets crop each channel; an offsetX beyond the line leaves the rows
// zero; the mask cuts every pixel to the bit depth.
TEST(CLineHeader, OffsetsAndMask)
{
    const std::vector<Channel> channels{{40, 4, 0x0FF0}, {40, 4, 0x1FF0}};
    const Words frame = LayOut(channels, {false, 0});
    const auto count = std::int64_t(frame.size());
    CLineHeader header;
    ASSERT_EQ(header.CheckChannelRange(256, true, false, 32, 256, count, frame.data()), 2);

    Words sorted(16 * 8, 0xEEEE);
    ASSERT_TRUE(header.SortLines(true, false, count, frame.data(), 30, 1, 0xFFFF, 16, 8, sorted.data()));
    EXPECT_EQ(sorted, Stacked({SortedBlock(channels[0], 30, 1, 16, 4), SortedBlock(channels[1], 30, 1, 16, 4)}));

    ASSERT_TRUE(header.SortLines(true, false, count, frame.data(), 50, 0, 0xFFFF, 16, 8, sorted.data()));
    EXPECT_EQ(sorted, Words(16 * 8, 0));

    Words masked(40 * 8);
    ASSERT_TRUE(header.SortLines(true, false, count, frame.data(), 0, 0, 0x0FFF, 40, 8, masked.data()));
    Words expected = Stacked({SortedBlock(channels[0], 0, 0, 40, 4), SortedBlock(channels[1], 0, 0, 40, 4)});
    for (auto& word : expected) word &= 0x0FFF;
    EXPECT_EQ(masked, expected);

    EXPECT_FALSE(header.SortLines(true, false, count, frame.data(), -1, 0, 0xFFFF, 16, 8, sorted.data()));
    // Skipping every line of a channel leaves nothing to sort.
    EXPECT_FALSE(header.SortLines(true, false, count, frame.data(), 0, 4, 0xFFFF, 16, 8, sorted.data()));
}

// A frame shorter than the checked one is sorted from the words it has, and
// an output smaller than the channels takes only what fits.
TEST(CLineHeader, ShortFrameAndSmallOutput)
{
    const std::vector<Channel> channels{{40, 4, 100}, {40, 4, 900}};
    const Words frame = LayOut(channels, {false, 0});
    CLineHeader header;
    ASSERT_EQ(header.CheckChannelRange(256, true, false, 32, 256, std::int64_t(frame.size()), frame.data()), 2);

    const Words cut(frame.begin(), frame.begin() + 256 + 2 * 48);  // the second channel's first two lines
    Words sorted(40 * 8, 0xEEEE);
    ASSERT_TRUE(
        header.SortLines(true, false, std::int64_t(cut.size()), cut.data(), 0, 0, 0xFFFF, 40, 8, sorted.data()));
    EXPECT_EQ(sorted, Stacked({SortedBlock(channels[0], 0, 0, 40, 4), SortedBlock({40, 2, 900}, 0, 0, 40, 4)}));

    Words small(40 * 3, 0xEEEE);
    ASSERT_TRUE(
        header.SortLines(true, false, std::int64_t(frame.size()), frame.data(), 0, 0, 0xFFFF, 40, 3, small.data()));
    EXPECT_EQ(small, SortedBlock(channels[0], 0, 0, 40, 3));
}

}  // namespace
