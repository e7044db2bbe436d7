/*
 * Checks the text helpers that split files into lines, strip comments and blanks from a line and
 * cut it into comma-separated fields.
 */
#include "lynx/TextLines.h"

#include "tq/fuzzed_path.h"
#include "tq/temp_folder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct PrepareCase
{
    std::string raw;
    std::string prepared;
};

class PrepareLineTest : public ::testing::TestWithParam<PrepareCase>
{
};

TEST_P(PrepareLineTest, CutsCommentsAndRemovesSpacesOnly)
{
    EXPECT_EQ(lynx::PrepareLine(GetParam().raw), GetParam().prepared);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PrepareLineTest,
    ::testing::Values(PrepareCase{"Wait, 10", "Wait,10"}, PrepareCase{"\tWait ,\t10 // pause", "Wait,10"},
                      PrepareCase{"// only a comment", ""}, PrepareCase{"    // indented comment", ""},
                      PrepareCase{"", ""}, PrepareCase{" \t ", ""},
                      // The ideographic spaces go, lone 0x40 ("@") and 0x81 bytes stay.
                      PrepareCase{"a\x81\x40"
                                  "b\xE3\x80\x80"
                                  "c",
                                  "abc"},
                      PrepareCase{"fw@2.img", "fw@2.img"}, PrepareCase{"\xE3\x81\x81.txt", "\xE3\x81\x81.txt"},
                      PrepareCase{"x\x81y", "x\x81y"}, PrepareCase{"http://a", "http:"}));

TEST(SplitFieldsTest, KeepsEmptyFieldsAndTheLastOne)
{
    // Three commas give four fields; the count is always one more than the commas, so even an
    // empty string yields one empty field.
    EXPECT_EQ(lynx::SplitFields("a,,b,"), (std::vector<std::string>{"a", "", "b", ""}));
    EXPECT_EQ(lynx::SplitFields("Wait"), (std::vector<std::string>{"Wait"}));
    EXPECT_EQ(lynx::SplitFields(""), (std::vector<std::string>{""}));
}

TEST(TextLineReaderTest, StripsLineEndsAndKeepsLongLinesWhole)
{
    const tq::testing::temp_folder folder("lynx_lines");
    const std::string longLine(1000, 'x');
    // Mixes both line ends, an empty line and a last line without an end, all of which must come
    // out as lines.
    const auto path = folder.write("mixed.txt", "first\r\nsecond\n\n" + longLine + "\r\nlast");
    lynx::TextLineReader reader(path.string());
    ASSERT_TRUE(reader.IsOpen());
    std::vector<std::string> lines;
    for (std::string line; reader.Next(line);) {
        lines.push_back(line);
    }
    EXPECT_EQ(lines, (std::vector<std::string>{"first", "second", "", longLine, "last"}));
}

TEST(TextLineReaderTest, RefusesFoldersFifosMissingAndHugeFilesAtOnce)
{
    const tq::testing::temp_folder folder("lynx_lines");
    ASSERT_TRUE(tq::testing::place(folder / "folder.txt", tq::testing::path_kind::folder));
    // Opening a FIFO for reading normally blocks until a writer appears, so the reader must turn
    // it down without waiting.
    ASSERT_TRUE(tq::testing::place(folder / "fifo.txt", tq::testing::path_kind::fifo));
    folder.sparse("huge.txt", tq::testing::past_4_gib);  // refused from its size, unread
    for (const char* name : {"folder.txt", "fifo.txt", "missing.txt", "huge.txt"}) {
        EXPECT_FALSE(lynx::TextLineReader((folder / name).string()).IsOpen()) << name;
    }
}

}  // namespace
