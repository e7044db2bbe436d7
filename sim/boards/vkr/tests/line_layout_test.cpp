#include <gtest/gtest.h>

#include <numeric>
#include <stdexcept>
#include <vector>

#include "sim/vkr_line_layout.h"

namespace sim {
namespace {

std::vector<std::uint16_t> counting(std::size_t n, std::uint16_t first) {
  std::vector<std::uint16_t> words(n);
  std::iota(words.begin(), words.end(), first);
  return words;
}

// One framed channel, word for word: FS (first-line sync, the frame
// number), two data lines (their index, data type 0x2C, 4 leading and 2
// trailing framing words), FE; width the longest line, the rest zero.
TEST(line_layout, framed_channel_with_frame_start_and_end_word_for_word) {
  const std::vector<std::uint16_t> rows{1, 2, 3, 4, 5, 6};
  const line_channel channel{rows, 3};
  const auto frame = lay_out_lines({&channel, 1}, 0x00010002, {true, 0});
  const std::vector<std::uint16_t> expected{
      0xFFFF, 0xF0F0, 0xF0F0, 0xFFFF, 0, 4, 0x0001, 0x0002, 0x00, 0, 0, 0,                 // FS
      0xFFFF, 0x0F0F, 0x0F0F, 0xFFFF, 0, 9, 0,      1,      0x2C, 0, 0, 0, 1, 2, 3, 0, 0,  // line 1
      0xFFFF, 0x0F0F, 0x0F0F, 0xFFFF, 0, 9, 0,      2,      0x2C, 0, 0, 0, 4, 5, 6, 0, 0,  // line 2
      0xFFFF, 0x0F0F, 0x0F0F, 0xFFFF, 0, 4, 0,      3,      0x01, 0, 0, 0,                 // FE
      0,      0,      0,      0,      0, 0, 0,      0,      0,    0};                      // to 4 x 17
  EXPECT_EQ(frame.width, 17);
  EXPECT_EQ(frame.height, 4);
  EXPECT_EQ(frame.words, expected);
}

// Channels start at multiples of the alignment with at least the gap of
// zero words before them; the first line of each carries the frame number.
TEST(line_layout, channels_are_aligned_with_zero_words_between) {
  struct layout_case {
    int header_kind;
    std::uint32_t line_words;
    std::size_t lines;
    std::size_t second_channel_at;
    std::uint16_t width;
    std::uint16_t height;
  };
  const std::vector<layout_case> cases{
      {0, 100, 2, 256, 108, 5},  // 216 words, then 32 zeros at least: 256
      {0, 100, 1, 256, 108, 4},  // 108 words: the next multiple of 256 past 140
      {1, 100, 1, 128, 108, 3},  // 108 words: the next multiple of 128 past 124
      {0, 230, 1, 512, 238, 4},  // 238 words: 270 needs the second multiple of 256
  };
  for (const auto& c : cases) {
    const auto first = counting(c.line_words * c.lines, 100);
    const auto second = counting(c.line_words * c.lines, 5000);
    const std::vector<line_channel> channels{{first, c.line_words}, {second, c.line_words}};
    const auto frame = lay_out_lines(channels, 77, {false, c.header_kind});
    const auto end_of_first = c.lines * (c.line_words + 8);
    SCOPED_TRACE(::testing::Message() << "kind " << c.header_kind << ", " << c.lines << " x " << c.line_words);
    EXPECT_EQ(frame.width, c.width);
    EXPECT_EQ(frame.height, c.height);
    ASSERT_EQ(frame.words.size(), std::size_t{frame.width} * frame.height);
    for (const auto start : {std::size_t{0}, c.second_channel_at}) {
      EXPECT_EQ(std::vector<std::uint16_t>(frame.words.begin() + start, frame.words.begin() + start + 8),
                (std::vector<std::uint16_t>{0xFFFF, 0xF0F0, 0xF0F0, 0xFFFF, 0, static_cast<std::uint16_t>(c.line_words),
                                            0, 77}));
    }
    EXPECT_EQ(frame.words[c.second_channel_at + 8], 5000);
    for (std::size_t i = end_of_first; i < c.second_channel_at; ++i) ASSERT_EQ(frame.words[i], 0) << i;
    if (c.lines > 1) {
      EXPECT_EQ(frame.words[c.line_words + 8 + 7], 1) << "the second line carries its index";
    }
  }
}

// Partial or empty lines, and a line wider than the frame header's 16-bit
// width can say.
TEST(line_layout, layouts_the_frame_header_cannot_describe_are_refused) {
  const std::vector<std::uint16_t> words(10, 1);
  const std::vector<std::uint16_t> wide(0xFFF8, 1);
  for (const auto& channel :
       {line_channel{words, 3}, line_channel{words, 0}, line_channel{{}, 4}, line_channel{wide, 0xFFF8}}) {
    EXPECT_THROW(lay_out_lines({&channel, 1}, 0, {}), std::invalid_argument);
  }
  EXPECT_TRUE(lay_out_lines({}, 0, {}).words.empty());
}

}  // namespace
}  // namespace sim
