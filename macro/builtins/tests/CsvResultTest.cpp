#include "CsvResult.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

namespace {

constexpr std::size_t kSourceBound = std::size_t{16} << 20;

// `line` repeated up to the source bound.
std::string FileOf(const std::string& line) {
  std::string text;
  while (text.size() + line.size() <= kSourceBound) text += line;
  return text;
}

// What a file of the source bound costs decides whether it is read: a CSV of
// ordinary rows is, a text of nothing but line ends or commas is not.
TEST(CsvResult, OrdinaryFilesFitAndDegenerateOnesDoNot) {
  const struct {
    const char* name;
    std::string text;
    bool fits;
  } cases[] = {
      {"656 k rows of four cells", FileOf("1234,0x1F,-2.5,sensor\r\n"), true},
      {"long cells", FileOf("a cell text that is longer than a short string,x\n"), true},
      {"empty lines", std::string(kSourceBound, '\n'), false},
      {"one line of commas", std::string(kSourceBound - 1, ','), false},
      {"rows of one short cell", FileOf("1\n"), false},
  };
  for (const auto& c : cases) EXPECT_EQ(CsvResultBytes(c.text) <= kMaxCsvResultBytes, c.fits) << c.name;
}

TEST(CsvResult, BuildsTheStatusAndOneArrayPerLine) {
  CMacroCommonValue result;
  std::string outOfRange;
  ASSERT_TRUE(MakeCsvResult("1,x\r\n\n0x10", true, result, outOfRange));
  ASSERT_EQ(result.m_elements.size(), 4u);
  EXPECT_EQ(result.m_elements[0].m_int, 0);
  EXPECT_EQ(result.m_elements[1].m_elements.size(), 2u);
  EXPECT_EQ(result.m_elements[2].m_elements[0].m_text, "");
  EXPECT_EQ(result.m_elements[3].m_elements[0].m_int, 16);
  EXPECT_FALSE(MakeCsvResult("1\n0x100000000\n", true, result, outOfRange));
  EXPECT_EQ(outOfRange, "0x100000000");
}

}  // namespace
