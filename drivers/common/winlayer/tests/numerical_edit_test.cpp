/*
 * Checks the printf format that CNumericalEdit builds and the value it reports without a screen
 * window. A table feeds whole settings through SetFormat, the next test changes one control part
 * by part, and the last one moves the bounds around 0.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "winlayer/CNumericalEdit.h"

namespace {

struct FormatCase
{
    int digits;
    int decimals;
    bool hexadecimal;
    bool upperCase;
    double lower;
    const char* expected;
};

class NumericalEditFormat : public ::testing::TestWithParam<FormatCase>
{
};

TEST_P(NumericalEditFormat, is_built_from_its_parts)
{
    const FormatCase& c = GetParam();
    CNumericalEdit edit;
    // The bounds go first because SetFormat reads the lower one while it builds the format.
    edit.SetBounds(c.lower, 100);
    edit.SetFormat(c.digits, c.decimals, c.hexadecimal, c.upperCase);
    EXPECT_EQ(std::string(edit.GetFormat()), c.expected);
}

// Digits or decimals of 0 or less leave no trace in the format. With neither decimals nor
// hexadecimal, a lower bound of -1 gives "%d", and 0 or 1 gives "u".
INSTANTIATE_TEST_SUITE_P(Table, NumericalEditFormat,
                         ::testing::Values(FormatCase{5, 2, false, true, 0, "%05.2f"},
                                           FormatCase{4, 0, true, true, 0, "%04X"},
                                           FormatCase{4, 0, true, false, 0, "%04x"},
                                           FormatCase{-1, 3, true, true, 0, "%.3f"},  // decimals win over hex
                                           FormatCase{-1, 0, false, true, -1, "%d"},
                                           FormatCase{0, 0, false, true, 0, "%u"},
                                           FormatCase{2, -1, false, true, 1, "%02u"}));

TEST(NumericalEdit, defaults_and_single_part_setters)
{
    CNumericalEdit edit;
    EXPECT_TRUE(edit.IsInitialised());
    EXPECT_EQ(std::string(edit.GetFormat()), "%u");
    EXPECT_EQ(edit.GetLowerBound(), 2.2250738585072014e-308);
    EXPECT_EQ(edit.GetUpperBound(), std::numeric_limits<double>::max());
    edit.SetHexadecimal(true);
    // Upper case is on from the start, hence the "X".
    EXPECT_EQ(std::string(edit.GetFormat()), "%X");
    edit.SetUpperCase(false);
    EXPECT_EQ(std::string(edit.GetFormat()), "%x");
    edit.SetDigits(8);
    EXPECT_EQ(std::string(edit.GetFormat()), "%08x");
    edit.SetDecimals(1);
    // Hexadecimal is still set, but the decimals override it; the 8 digits remain as the width.
    EXPECT_EQ(std::string(edit.GetFormat()), "%08.1f");
}

TEST(NumericalEdit, reads_zero_clamped_into_its_bounds_and_writing_changes_nothing)
{
    CNumericalEdit edit;
    edit.SetBounds(10, 20);
    EXPECT_EQ(edit.GetValue(), 10);
    edit.SetValue(15);
    // Had SetValue stored the 15, it would show here, since it lies within the bounds.
    EXPECT_EQ(edit.GetValue(), 10);
    EXPECT_TRUE(edit.GetWindowText().IsEmpty());
    edit.SetBounds(-20, -10);
    // Here 0 lies above the range, so the upper bound is the nearest value.
    EXPECT_EQ(edit.GetValue(), -10);
    edit.SetBounds(-5, 5);
    EXPECT_EQ(edit.GetValue(), 0);
}

}  // namespace
