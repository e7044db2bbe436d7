/*
 * Checks the text that print_callstack_view makes from hand-built rows, so no clock and no live
 * registry take part. One test compares a full report with a stored reference file, one prints no
 * rows at all, and one steps the depth over the width of the first column.
 */
#include "tessera/performance_registry.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "source_paths.h"

namespace {

using tessera::performance_registry;
using tessera::report_rows;

// A file that cannot be opened records a failure and yields an empty text, so the test goes on to
// its comparison. Binary mode keeps line ends as stored.
std::string read_golden(const std::string& name)
{
    std::ifstream in(std::string(TQ_CORE_GOLDEN_DIR) + "/" + name, std::ios::binary);
    EXPECT_TRUE(in) << name;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// Two threads, printed by ascending id whatever their order of making; the
// first row has 10 samples, so every avg/frame value is its total / 10.
// Totals below a millisecond print as zero, max and min keep microseconds.
TEST(callstack_view, layout_matches_the_reference_report)
{
    const report_rows rows{
        {0x1a2b,
         {{"[tq720::get_last_frame][uid: 7]", 0, 25'000'000, 3'456'789, 1'000'999, 10},
          {"[tq720::process][uid: 7]", 1, 12'999'999, 999'999, 500, 5},
          {"filter", 2, 700'000, 250'500, 100'000, 4},
          {"[tq720::stop]", 0, 2'000'000, 2'000'000, 2'000'000, 1}}},
        {0x10, {{"[tq720::start]", 0, 1'500'000, 1'500'000, 1'500'000, 1}}},
    };
    const auto report = performance_registry::print_callstack_view(rows);
    // The comparison by lines gives a readable difference; the one of whole texts also catches a
    // missing final newline.
    EXPECT_EQ(lines_of(report), lines_of(read_golden("callstack_view.txt")));
    EXPECT_EQ(report, read_golden("callstack_view.txt"));
}

TEST(callstack_view, a_registry_without_threads_prints_the_banner_only)
{
    const auto lines = lines_of(performance_registry::print_callstack_view({}));
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[1], std::string(78, '*') + " TESSERA " + std::string(78, '*'));
    EXPECT_EQ(lines[3], std::string(115, ' ') + "tessera performance measurments - 'callstack' view");
    EXPECT_EQ(lines[5], lines[1]);
}

TEST(callstack_view, rows_deeper_than_the_first_column_stay_well_formed)
{
    // One sample of 1'000'000 ns prints as 1.0000 ms in all four time columns.
    const std::string tail = " |          1.0000 |          1.0000 |          1.0000 |          1.0000 |               1|";
    struct row {
        std::int32_t depth;
        std::string expected_first_column;
    };
    // Each level indents by three blanks and "+----x" adds six characters: 23 * 3 + 6 = 75 fills
    // the column exactly, while 24 gives 78 and pushes the rest of the row to the right instead of
    // being cut.
    const std::vector<row> table{
        {23, std::string(69, ' ') + "+----x"},  // the deepest row that is padded to 75
        {24, std::string(72, ' ') + "+----x"},
        {40, std::string(120, ' ') + "+----x"},
    };
    for (const auto& [depth, expected_first_column] : table) {
        const report_rows rows{{1, {{"x", depth, 1'000'000, 1'000'000, 1'000'000, 1}}}};
        const auto lines = lines_of(performance_registry::print_callstack_view(rows));
        EXPECT_THAT(lines, ::testing::Contains(expected_first_column + tail)) << "depth " << depth;
    }
}

}  // namespace
