/*
 * Checks the string class and the string array on ordinary input and at their edges: null
 * pointers, positions outside the text, formatted results that are too long, and bytes above 127.
 * Where many inputs share one rule, a table holds input and expected text side by side.
 */
#include <gtest/gtest.h>

#include <string>

#include "winlayer/CString.h"
#include "winlayer/CStringArray.h"

namespace {

TEST(CStringTest, NullCountsAsEmpty)
{
    // The cast selects the const char* constructor, which a bare nullptr might leave ambiguous.
    EXPECT_TRUE(CString(static_cast<const char*>(nullptr)).IsEmpty());
    CString text("a");
    text += static_cast<const char*>(nullptr);
    EXPECT_EQ(text, "a");
}

TEST(CStringTest, FormatKeepsTheOldTextWhenTheResultIsLongerThan1023)
{
    CString text("old");
    text.Format("%s", std::string(1023, 'a').c_str());
    EXPECT_EQ(text.GetLength(), 1023);
    text.Format("%s", std::string(1024, 'b').c_str());
    EXPECT_EQ(text.str(), std::string(1023, 'a'));
    // The limit of 1023 applies to the formatted piece and not to the sum: 1024 characters are
    // refused and the text stays at 1023, while the single "7" below brings it to 1024.
    text.AppendFormat("%s", std::string(1024, 'c').c_str());
    EXPECT_EQ(text.GetLength(), 1023);
    text.AppendFormat("%d", 7);
    EXPECT_EQ(text.GetLength(), 1024);
    EXPECT_EQ(CString("%d-%s", 5, "x"), "5-x");
}

TEST(CStringTest, LeftAndMidNeverReadBeyondTheText)
{
    const CString text("abcdef");
    struct Case
    {
        CString result;
        const char* expected;
    };
    // A negative start counts as 0, so Mid(-3) gives the whole text, but a negative length gives
    // none. A length past the end is cut: Mid(4, 10) leaves "ef".
    const Case cases[] = {
        {text.Left(2), "ab"},    {text.Left(10), "abcdef"}, {text.Left(-1), ""},      {text.Mid(4), "ef"},
        {text.Mid(6), ""},       {text.Mid(100), ""},       {text.Mid(-3), "abcdef"}, {text.Mid(2, 3), "cde"},
        {text.Mid(4, 10), "ef"}, {text.Mid(7, 1), ""},      {text.Mid(1, -2), ""},    {text.Right(), "f"},
        {CString().Right(), ""},
    };
    for (const Case& c : cases) EXPECT_EQ(c.result, c.expected);
}

TEST(CStringTest, ReplaceTakesTheFirstOccurrenceLeftEachTime)
{
    struct Case
    {
        const char* text;
        const char* from;
        const char* to;
        const char* expected;
        int count;
    };
    // In "aab" the hit at 1 gives "ab", where the old a meets the new b, so a second hit follows
    // at 0 and leaves "b". The "ab" inside an inserted "xaby" is not replaced again. An empty or
    // null search text changes nothing, and a null replacement deletes.
    const Case cases[] = {
        {"aab", "ab", "b", "b", 2},       // found again at 0 after the first replacement
        {"aaa", "a", "aa", "aaaaaa", 3},  // the new text holds the old one: still ends
        {"abab", "ab", "xaby", "xabyxaby", 2},
        {"abc", "", "x", "abc", 0},
        {"abc", nullptr, "x", "abc", 0},
        {"abcb", "b", nullptr, "ac", 2},
        {"abc", "z", "y", "abc", 0},
    };
    for (const Case& c : cases) {
        CString text(c.text);
        EXPECT_EQ(text.Replace(c.from, c.to), c.count) << c.text;
        EXPECT_EQ(text, c.expected) << c.text;
    }
}

TEST(CStringTest, TrimAndCase)
{
    CString text(" \t x \t ");
    text.Trim(" \t");
    EXPECT_EQ(text, "x");
    CString only(" \t ");
    only.Trim(" \t");
    EXPECT_TRUE(only.IsEmpty());
    CString right("ab::  ");
    // Without an argument only white space goes, so the colons stay until they are named in the
    // next call.
    right.TrimRight();
    EXPECT_EQ(right, "ab::");
    right.TrimRight(":");
    EXPECT_EQ(right, "ab");
    CString mixed("AbC\xC4");
    mixed.MakeLower();
    EXPECT_EQ(mixed, "abc\xC4");  // C-locale rules: high bytes stay
    mixed.MakeReverse();
    // The literal is split because a hex escape takes every hex digit that follows: c, b and a
    // would otherwise become part of it.
    EXPECT_EQ(mixed,
              "\xC4"
              "cba");
}

TEST(CStringTest, FromCommentKeepsTheTextFromTheFirstTwoSlashes)
{
    const char* cases[][2] = {{"REG 1 // note // more", "// note // more"}, {"no comment", "no comment"}};
    for (const auto& c : cases) {
        CString text(c[0]);
        text.FromComment();
        EXPECT_EQ(text, c[1]);
    }
}

TEST(CStringTest, ConcatenationInEitherOrder)
{
    EXPECT_EQ(CString("i2c") + ".txt", "i2c.txt");
    EXPECT_EQ("dir" + CString("\\log"), "dir\\log");
}

TEST(CStringArrayTest, AppendCopiesInOrderAndGivesTheLastIndex)
{
    CStringArray first;
    first.Add("a");
    CStringArray second;
    second.Add("b");
    second.Add("c");
    // One entry and two appended ones make three, so the last index is 2.
    EXPECT_EQ(first.Append(second), 2);
    // Changed after the append, to show that the first array holds copies of its own.
    second.SetAt(0, "changed");
    ASSERT_EQ(first.GetCount(), 3);
    EXPECT_EQ(first.GetAt(1), "b");
    EXPECT_EQ(first.GetAt(2), "c");
    EXPECT_THROW(first.GetAt(3), std::out_of_range);
}

}  // namespace
