/*
 * Checks how RegInfoManager turns a CSV file of register descriptions into entries. Each
 * parameterized case loads one fixture file and compares both the logged messages and the
 * resulting entry, or the absence of one. A separate test covers what happens to the list when the
 * same manager loads again or the file is missing.
 */
#include "lynx/RegInfoManager.h"

#include "log_capture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using ::testing::ElementsAreArray;

constexpr const char* kRegInfoLoadMask = "LYNXRegInfoManager";

// The bit range fixes the other values: bits 4 to 11 are 11 - 4 + 1 = 8 bits wide, so the largest
// value is 255 and the mask is 0xFF << 4 = 0xFF0. Bit 11 lies in the second byte, so the register
// length is 2.
struct Expected
{
    std::string name;
    std::uint16_t address;
    std::uint8_t startBit, endBit, registerLength, subRegisterLength;
    std::uint32_t min, max, mask;
};

struct CsvCase
{
    const char* file;
    std::optional<Expected> entry;  // nothing: the line is skipped
    std::vector<std::string> messages;
};

// GoogleTest finds this by argument-dependent lookup and prints the file name for a case instead
// of its raw bytes.
void PrintTo(const CsvCase& c, std::ostream* os)
{
    *os << c.file;
}

class RegInfoLoadTest : public lynx::testing::LoggedTest, public ::testing::WithParamInterface<CsvCase>
{
};

TEST_P(RegInfoLoadTest, LoadsCompletesOrSkipsTheLine)
{
    const CsvCase& c = GetParam();
    RegInfoManager manager(nullptr);
    // A skipped line is not a load failure: the status stays OK even when no entry results.
    ASSERT_EQ(manager.LoadRegInfo(lynx::testing::Fixture(std::string("reginfo/") + c.file)), ONI_STATUS_OK);
    // The match is exact in number and order, so an empty list also requires that nothing was
    // logged under this mask.
    EXPECT_THAT(Messages(kRegInfoLoadMask), ElementsAreArray(c.messages));
    if (!c.entry) {
        EXPECT_TRUE(manager.Entries().empty());
        return;
    }
    ASSERT_EQ(manager.Entries().size(), 1u);
    const RegInfo& got = manager.Entries()[0];
    const Expected& want = *c.entry;
    EXPECT_EQ(got.name, want.name);
    EXPECT_EQ(got.address, want.address);
    EXPECT_EQ(got.startBit, want.startBit);
    EXPECT_EQ(got.endBit, want.endBit);
    EXPECT_EQ(got.registerLength, want.registerLength);
    EXPECT_EQ(got.subRegisterLength, want.subRegisterLength);
    EXPECT_EQ(got.min, want.min);
    EXPECT_EQ(got.max, want.max);
    EXPECT_EQ(got.mask, want.mask);
}

// Missing or wrong lengths and limits are filled in from the bit range and logged, as with bits 0
// to 5, which give 6 bits and a maximum of 0x3F. A bad address or end bit drops the line with a
// message, while a short line or a lone header is dropped silently.
INSTANTIATE_TEST_SUITE_P(
    Lines, RegInfoLoadTest,
    ::testing::Values(
        CsvCase{"full_line.csv", Expected{"ANALOG_GAIN", 0x3009, 0, 7, 1, 8, 0, 0xF0, 0xFF}, {}},
        CsvCase{"empty_lengths.csv",
                Expected{"DIGITAL_GAIN", 0x300A, 0, 5, 1, 6, 0, 0x3F, 0x3F},
                {"[RegInfo] Register length not listed at No.2 register line",
                 "[RegInfo] Sub register length not listed at No.2 register line",
                 "[RegInfo] Min not listed at No.2 register line", "[RegInfo] Max not listed at No.2 register line"}},
        CsvCase{"sub_length_mismatch.csv",
                Expected{"MODE_SELECT", 0x3000, 0, 7, 1, 8, 0, 255, 0xFF},
                {"[RegInfo] Sub register length invalid at No.3 register line"}},
        CsvCase{"register_length_short.csv",
                Expected{"SPAN", 0x0106, 0, 15, 2, 16, 0, 65535, 0xFFFF},
                {"[RegInfo] Register length invalid at No.10 register line"}},
        CsvCase{"field_4_to_11.csv", Expected{"HTRIM", 0x0100, 4, 11, 2, 8, 0, 255, 0xFF0}, {}},
        CsvCase{"octal_and_saturated.csv", Expected{"OCTAL", 8, 0, 31, 4, 32, 0, 0xFFFFFFFF, 0xFFFFFFFF}, {}},
        CsvCase{"non_number_address.csv",
                std::nullopt,
                {"[RegInfo] Address must be defined as a number string at No.4 register line"}},
        CsvCase{"leading_space_address.csv",
                std::nullopt,
                {"[RegInfo] Address must be defined as a number string at No.5 register line"}},
        CsvCase{"end_below_start.csv", std::nullopt, {"[RegInfo] End bit invalid at No.7 register line"}},
        CsvCase{"end_bit_32.csv", std::nullopt, {"[RegInfo] End bit invalid at No.8 register line"}},
        CsvCase{"short_line.csv", std::nullopt, {}}, CsvCase{"header_only.csv", std::nullopt, {}}));

TEST(RegInfoFileTest, AMissingFileFailsAndASecondLoadReplacesTheList)
{
    RegInfoManager manager(nullptr);
    EXPECT_EQ(manager.LoadRegInfo(lynx::testing::Fixture("reginfo/full_line.csv")), ONI_STATUS_OK);
    EXPECT_EQ(manager.LoadRegInfo(lynx::testing::Fixture("reginfo/field_4_to_11.csv")), ONI_STATUS_OK);
    ASSERT_EQ(manager.Entries().size(), 1u);
    EXPECT_EQ(manager.Entries()[0].name, "HTRIM");
    EXPECT_EQ(manager.LoadRegInfo(lynx::testing::Fixture("reginfo/missing.csv")), ONI_STATUS_ERROR);
    // A failed load also clears the list, so the entry from the previous file does not survive.
    EXPECT_TRUE(manager.Entries().empty());
}

}  // namespace
