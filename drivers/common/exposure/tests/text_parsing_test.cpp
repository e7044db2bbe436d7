/*
 * Pins the exact results of token splitting, number reading and code-range lookup, odd ones
 * included, so that a change in parsing shows up as a failed case. Each test builds its own
 * objects, so no state passes between them and they can run in any order.
 */
#include "exposure/immediate_table.h"
#include "exposure/splitter.h"

#include <gtest/gtest.h>

namespace {

using Texts = std::vector<std::string>;

TEST(Splitter, SplitsAtRunsOfDelimitersAndTrimsEachToken)
{
    const Splitter commas(",", "\"");
    const std::pair<const char*, Texts> cases[] = {
        {"a,,b,", {"a", "b"}},
        {",,", {}},
        {"", {}},
        {"\"abc\"", {"abc\""}},                  // the leading quote goes, the trailing one stays
        {" a , b ", {" a", " b"}},               // the leading blank stays, the trailing one goes
        {"\"x,y\"", {"x", "y\""}},               // quotes do not protect delimiters
        {"\"\"\",   ,", {"", ""}},               // trimmed to nothing, still appended
    };
    for (const auto& [input, expected] : cases) {
        Texts out;
        // `out` is new for each row, so here the returned count equals the tokens of this input
        // alone.
        EXPECT_EQ(commas.Split(input, out), static_cast<int>(expected.size())) << input;
        EXPECT_EQ(out, expected) << input;
    }
}

TEST(Splitter, AppendsToTheListAndCountsAllOfIt)
{
    Texts out{"kept"};
    // Two tokens are added to the one already held, and the result is 3, not 2.
    EXPECT_EQ(Splitter("\t", "\"").Split("a\t\tb\t", out), 3);
    EXPECT_EQ(out, (Texts{"kept", "a", "b"}));
}

TEST(Splitter, SplitIntegersParsesInBaseTen)
{
    std::vector<int> out;
    // Base ten stops at the "x", so "0x10" reads as 0, and the leading zero of "010" does not mean
    // octal. A number too large for an int is held at 2147483647.
    EXPECT_EQ(Splitter(",", "\"").SplitIntegers("010,0x10,-7,99999999999", out), 4);
    EXPECT_EQ(out, (std::vector<int>{10, 0, -7, 2147483647}));
}

TEST(Splitter, NextTokenWalksThePosition)
{
    const Splitter commas(",", "");
    std::size_t position = 0;
    std::string_view token;
    ASSERT_TRUE(commas.NextToken(",ab,,c", position, token));
    EXPECT_EQ(token, "ab");
    // The token ends before the comma at index 3 and the position lands just past it, at 4. The
    // next call skips the second comma there and finds "c" at index 5.
    EXPECT_EQ(position, 4u);
    ASSERT_TRUE(commas.NextToken(",ab,,c", position, token));
    EXPECT_EQ(token, "c");
    EXPECT_FALSE(commas.NextToken(",ab,,c", position, token));
}

TEST(ParseNumber, ReadsHexAfterBlanksElseDecimal)
{
    // Overflow differs by base: hex keeps the low 32 bits, so 0x123456789 becomes 0x23456789,
    // while decimal stops at the largest int.
    const std::pair<const char*, int> cases[] = {
        {"0x10", 16},     {"0X1f", 31},  {" 0x10", 16},  {"  42", 42}, {"0x", 0},     {"0xg", 0},
        {"12abc", 12},    {"abc", 0},    {"", 0},        {"-5", -5},   {"010", 10},   {"0xFFFFFFFF", -1},
        {"0x123456789", 0x23456789},     {"99999999999", 2147483647},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(ParseNumber(text), expected) << text;
    }
}

TEST(ImmediateTable, LooksUpTheFirstRangeHoldingTheCode)
{
    ImmediateTable table;
    // Numbers are taken in threes: low end, high end, value. Code 100 belongs to the second range
    // because the ends are inclusive, and a code outside both ranges gives 0.
    table.Load("0,99,0x10,100,240,0X20");
    EXPECT_EQ(table.Lookup(50), 0x10);
    EXPECT_EQ(table.Lookup(100), 0x20);
    EXPECT_EQ(table.Lookup(300), 0);
    EXPECT_EQ(table.Lookup(-1), 0);

    ImmediateTable natural;  // blanks after the commas
    natural.Load("0, 99, 0x10, 100, 240, 0x20");
    EXPECT_EQ(natural.Lookup(50), 0x10);
    EXPECT_EQ(natural.Lookup(200), 0x20);
}

TEST(ImmediateTable, IgnoresAnIncompleteTripleAndAppendsOnASecondLoad)
{
    ImmediateTable table;
    // 1,2,3 makes one entry; the leftover 4,5 makes none.
    table.Load("1,2,3,4,5");
    ASSERT_EQ(table.entries.size(), 1u);
    table.Load("0,10,7");
    ASSERT_EQ(table.entries.size(), 2u);
    EXPECT_EQ(table.Lookup(1), 3);  // the earlier entry wins where ranges overlap
    EXPECT_EQ(table.Lookup(9), 7);
}

}  // namespace
