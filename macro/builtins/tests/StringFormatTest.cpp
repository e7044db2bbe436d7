/*
 * Tests the formatter that applies one macro value to a printf-style format. Two tables hold the
 * formats that must give the same text as snprintf and those that must be refused, and further
 * tests pin the length limit and which verdict wins when both apply. A refusal protects the C
 * library call: a wrong conversion would read an argument that was not passed, or read it as the
 * wrong type.
 */
#include "StringFormat.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The value's C++ type matters as much as its content, because the conversion must match it: an
// int32_t, a double or a C string. The refused cases leave the expected text empty and do not
// compare it.
struct SFormatCase {
  const char* format;
  FormatValue value;
  const char* expected;
};

class StringFormatAccepted : public testing::TestWithParam<SFormatCase> {};

TEST_P(StringFormatAccepted, GivesSnprintfText) {
  const SFormatCase& c = GetParam();
  const SFormatResult result = FormatOneValue(c.format, c.value);
  EXPECT_EQ(result.outcome, EFormatOutcome::Formatted) << c.format;
  EXPECT_EQ(result.text, c.expected) << c.format;
}

// Length modifiers narrow the value as in C: %hhd keeps the low byte 0xFF of 0x1FF and prints -1,
// and %hu turns -1 into 65535. In %-6.3d the precision gives 005 and the width adds three blanks
// on the right. A huge precision is no problem when the output stays short: for %s it is an upper
// limit, and %g drops trailing zeros.
INSTANTIATE_TEST_SUITE_P(
    EachValueType, StringFormatAccepted,
    testing::Values(SFormatCase{"%08lX", std::int32_t{-1}, "FFFFFFFF"},
                    SFormatCase{"reg=0x%04x;", std::int32_t{0x1F}, "reg=0x001f;"},
                    SFormatCase{"%d", std::int32_t{-5}, "-5"}, SFormatCase{"%+5i|", std::int32_t{7}, "   +7|"},
                    SFormatCase{"%u", std::int32_t{-1}, "4294967295"}, SFormatCase{"%#o", std::int32_t{8}, "010"},
                    SFormatCase{"%hhd", std::int32_t{0x1FF}, "-1"}, SFormatCase{"%hu", std::int32_t{-1}, "65535"},
                    SFormatCase{"%ld", std::int32_t{42}, "42"}, SFormatCase{"%c!", std::int32_t{'A'}, "A!"},
                    SFormatCase{"%-6.3d|", std::int32_t{5}, "005   |"}, SFormatCase{"100%% %d", std::int32_t{1}, "100% 1"},
                    SFormatCase{"%.2f", 2.5, "2.50"}, SFormatCase{"%lf", 1.0, "1.000000"},
                    SFormatCase{"%E", 1000.0, "1.000000E+03"}, SFormatCase{"%g", 0.5, "0.5"},
                    SFormatCase{"%a", 1.0, "0x1p+0"}, SFormatCase{"% 08.3F", -1.5, "-001.500"},
                    SFormatCase{"[%s]", "abc", "[abc]"}, SFormatCase{"%-5s|", "ab", "ab   |"},
                    SFormatCase{"%.2s", "abcdef", "ab"}, SFormatCase{"%.5000s", "abc", "abc"},
                    SFormatCase{"%.5000g", 0.5, "0.5"},
                    // Without a conversion the value is not read.
                    SFormatCase{"plain 50%%", std::int32_t{1}, "plain 50%"},
                    SFormatCase{"plain", "ignored", "plain"},
                    // A printed NUL ends the text as it ends a C string.
                    SFormatCase{"a%cb", std::int32_t{0}, "a"}));

class StringFormatRefused : public testing::TestWithParam<SFormatCase> {};

TEST_P(StringFormatRefused, IsInvalid) {
  const SFormatCase& c = GetParam();
  EXPECT_EQ(FormatOneValue(c.format, c.value).outcome, EFormatOutcome::Invalid) << c.format;
}

// %n would write through the value as a pointer, %*d and %.*f would take a further argument for
// the width or precision, and %lld would read 64 bits where 32 are given. Two conversions need two
// values. "abc%" and "%5" end before the conversion letter. The rest are letters or modifiers
// outside the accepted set, or a letter that does not match the value's type.
INSTANTIATE_TEST_SUITE_P(
    UnsafeOrMismatched, StringFormatRefused,
    testing::Values(SFormatCase{"%n", std::int32_t{1}, ""}, SFormatCase{"%s", std::int32_t{1}, ""},
                    SFormatCase{"%d%d", std::int32_t{1}, ""}, SFormatCase{"%*d", std::int32_t{1}, ""},
                    SFormatCase{"%1$d", std::int32_t{1}, ""}, SFormatCase{"%lld", std::int32_t{1}, ""},
                    SFormatCase{"%Lf", 1.0, ""}, SFormatCase{"%p", std::int32_t{1}, ""},
                    SFormatCase{"abc%", std::int32_t{1}, ""}, SFormatCase{"%m", std::int32_t{1}, ""},
                    SFormatCase{"%'d", std::int32_t{1}, ""}, SFormatCase{"%zd", std::int32_t{1}, ""},
                    SFormatCase{"%jd", std::int32_t{1}, ""}, SFormatCase{"%lc", std::int32_t{65}, ""},
                    SFormatCase{"%ls", "x", ""}, SFormatCase{"%C", std::int32_t{65}, ""},
                    SFormatCase{"%S", "x", ""}, SFormatCase{"%hs", "x", ""}, SFormatCase{"%d", 1.0, ""},
                    SFormatCase{"%f", std::int32_t{1}, ""}, SFormatCase{"%hf", 1.0, ""},
                    SFormatCase{"%.*f", 1.0, ""}, SFormatCase{"%s %s", "x", ""},
                    SFormatCase{"%5", std::int32_t{1}, ""}));

// 1023 characters is the longest text that fits. Literal text counts as well: 1020 letters plus
// the four digits of 1234 make 1024, one too many.
TEST(StringFormat, OutputBeyond1023CharactersFailsWithoutText) {
  const std::string fits(1023, 'x');
  EXPECT_EQ(FormatOneValue("%s", fits.c_str()).text, fits);
  const std::string tooLong(1024, 'x');
  EXPECT_EQ(FormatOneValue("%s", tooLong.c_str()).outcome, EFormatOutcome::TooLong);
  EXPECT_EQ(FormatOneValue(std::string(1020, 'a') + "%d", std::int32_t{1234}).outcome, EFormatOutcome::TooLong);
  EXPECT_EQ(FormatOneValue(tooLong, std::int32_t{1}).outcome, EFormatOutcome::TooLong);
  EXPECT_EQ(FormatOneValue("%1024d", std::int32_t{1}).outcome, EFormatOutcome::TooLong);
  // This width does not even fit an int, and it must still end as too long.
  EXPECT_EQ(FormatOneValue("%999999999999d", std::int32_t{1}).outcome, EFormatOutcome::TooLong);
  EXPECT_EQ(FormatOneValue("%.999999999f", 1.0).outcome, EFormatOutcome::TooLong);
  // The # flag keeps the trailing zeros that %g would drop, so 1.0 needs 2000 digits here, while
  // %.5000g of 0.5 is accepted.
  EXPECT_EQ(FormatOneValue("%#.2000g", 1.0).outcome, EFormatOutcome::TooLong);
}

TEST(StringFormat, RefusalWinsOverLength) {
  // %2000d alone would be too long. The %n after it still makes the format invalid, so the whole
  // format has to be checked before the length decides.
  EXPECT_EQ(FormatOneValue("%2000d%n", std::int32_t{1}).outcome, EFormatOutcome::Invalid);
}

}  // namespace
