/*
 * Follows a voltage register from its comment to a voltage item, then on to codes, range checks
 * and calibration. The comment gives name, limits and scale, the first address gives the channel,
 * and the register value divided by the scale gives the starting voltage. Calibration data comes
 * in separately: two blocks of errors become a slope and an offset per entry. CheckVoltageRange
 * brings both sides together, using the adjuster's entry for the item's channel to correct a
 * requested voltage.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "regmodel/VoltageItem.h"
#include "regmodel/VoltageUnitAdjuster.h"

namespace {

reg::CRegisterItem VoltageRegister(const char* comment, std::uint32_t value = 800, std::uint32_t firstAddress = 0x101)
{
    reg::CRegisterItem item;
    item.SetKind(reg::kVoltageRegisterLine);
    item.SetAttribute(reg::kVisible);
    item.SetName("VDD_IO");
    item.SetComment(comment);
    item.AddAddress(reg::CRegisterAddress(firstAddress, 0, 8));
    item.AddAddress(reg::CRegisterAddress(firstAddress + 1, 0, 4));
    item.SetValue(value);
    return item;
}

TEST(VoltageItemTest, CommentFieldsAndLabels)
{
    struct Case
    {
        const char* comment;
        bool visible;
        bool parses;
        const char* name;
        const char* label;
    };
    // The label is the text after // up to the first colon, so //AB:: gives AB; without it the
    // item's name VDD_IO is used, and a hidden item shows Reserve. Tabs and the byte pair \x81\x40
    // separate fields like spaces. Parsing fails when nothing separates # from the name or the
    // last field is absent.
    const Case cases[] = {
        {"# VDDA 1.0 3.3 400 0 //VDDA_IO:", true, true, "VDDA", "VDDA_IO"},
        {"# VDDA 1.0 3.3 400 0", true, true, "VDDA", "VDD_IO"},
        {"# VDDA 1.0 3.3 400 0", false, true, "VDDA", "Reserve"},
        {"# VDDA 1.0 3.3 400 0 //AB:: ignored", true, true, "VDDA", "AB"},
        {"#\tVDDA\t1.0\t3.3\t400\t0", true, true, "VDDA", "VDD_IO"},
        {"#\x81\x40VDDA 1.0 3.3 400 0", true, true, "VDDA", "VDD_IO"},
        {"#VDDA 1.0 3.3 400 0", true, false, "", ""},
        {"# VDDA 1.0 3.3 400", true, false, "", ""},
    };
    for (const Case& c : cases) {
        reg::CRegisterItem item = VoltageRegister(c.comment);
        if (!c.visible) item.ResetAttribute(reg::kVisible);
        ASSERT_EQ(reg::CreateVoltageItem(item), c.parses) << c.comment;
        if (!c.parses) {
            EXPECT_EQ(item.GetVoltageItem(), nullptr);
            continue;
        }
        const reg::IVoltageItem& voltage = *item.GetVoltageItem();
        EXPECT_EQ(voltage.GetName(), c.name) << c.comment;
        EXPECT_EQ(voltage.GetLabel(), c.label) << c.comment;
        EXPECT_EQ(voltage.GetMinimum(), 1.0);
        EXPECT_EQ(voltage.GetMaximum(), 3.3);
        EXPECT_EQ(voltage.GetVoltage(), 2.0);
        EXPECT_EQ(voltage.GetInitialVoltage(), 2.0);
        EXPECT_EQ(voltage.GetChannelIndex(), 0u);
    }
}

// Both conditions matter: a good comment on a kRegisterLine is refused, and so is a voltage line
// without portions, which has no first address to take a channel from.
TEST(VoltageItemTest, OnlyVoltageRegistersWithPortionsGetOne)
{
    reg::CRegisterItem plain = VoltageRegister("# V 1 2 400 0");
    plain.SetKind(reg::kRegisterLine);
    EXPECT_FALSE(reg::CreateVoltageItem(plain));
    reg::CRegisterItem bare;
    bare.SetKind(reg::kVoltageRegisterLine);
    bare.SetComment("# V 1 2 400 0");
    EXPECT_FALSE(reg::CreateVoltageItem(bare));
    EXPECT_EQ(bare.GetVoltageItem(), nullptr);
}

TEST(VoltageItemTest, ChannelIndexFromTheFirstAddress)
{
    // Only the low byte counts: the channel is (byte - 1) / 2 in unsigned arithmetic, so 0x70
    // gives 111 / 2 = 55. Byte 0 wraps to 0xFFFFFFFF, which halves to 0x7FFFFFFF.
    const std::pair<std::uint32_t, std::uint32_t> cases[] = {{0x01, 0},  {0x02, 0},  {0x03, 1},         {0x04, 1},
                                                             {0x70, 55}, {0x71, 56}, {0x00, 0x7FFFFFFF}};
    for (const auto& [address, channel] : cases) {
        reg::CRegisterItem item = VoltageRegister("# V 1 2 400 0", 800, 0xB80000 | address);
        ASSERT_TRUE(reg::CreateVoltageItem(item));
        EXPECT_EQ(item.GetVoltageItem()->GetChannelIndex(), channel) << address;
    }
}

TEST(VoltageItemTest, CodesAndVolts)
{
    struct Case
    {
        double scale;
        double volts;
        std::int32_t code;
    };
    // 2.0 V at scale 409.6 is 819.2, and the code is the whole number 819; going back, 819 / 409.6
    // gives 1.99951 V, so a round trip can lose part of a step.
    const Case cases[] = {{400, 2.0, 800}, {409.6, 2.0, 819}, {400, 0.0, 0}};
    for (const Case& c : cases) {
        reg::CRegisterItem item = VoltageRegister(c.scale == 400 ? "# V 0 5 400 0" : "# V 0 5 409.6 0");
        ASSERT_TRUE(reg::CreateVoltageItem(item));
        const reg::IVoltageItem& voltage = *item.GetVoltageItem();
        EXPECT_EQ(reg::VoltsToCode(voltage, c.volts), c.code);
    }
    reg::CRegisterItem item = VoltageRegister("# V 0 5 409.6 0");
    ASSERT_TRUE(reg::CreateVoltageItem(item));
    EXPECT_NEAR(reg::CodeToVolts(*item.GetVoltageItem(), 819), 1.99951, 1e-5);
    // Casting infinity or NaN to an integer is undefined in C++, so these inputs need a fixed
    // result of their own.
    EXPECT_EQ(reg::VoltsToCode(*item.GetVoltageItem(), std::numeric_limits<double>::infinity()), INT32_MIN);
    EXPECT_EQ(reg::VoltsToCode(*item.GetVoltageItem(), std::nan("")), INT32_MIN);
}

TEST(VoltageItemTest, CheckVoltageRange)
{
    struct Case
    {
        const char* name;
        std::uint32_t firstAddress;
        bool valid;
        reg::CalibrationEntry entry;
        double requested;
        bool inRange;
        double corrected;
    };
    // The limits compare whole millivolts rounded down: 3.3004 V becomes 3300 and passes a maximum
    // of 3.3 V, 3.301 V becomes 3301 and does not. The correction is (volts - offset) / slope,
    // here (2.05 - 0.01) / 1.02 = 2.0; a slope of 0 cannot be divided by, so the voltage stays as
    // it is.
    const Case cases[] = {
        {"3.3004 floors to 3300 mV", 0x01, false, {}, 3.3004, true, 3.3004},
        {"3.301 is above", 0x01, false, {}, 3.301, false, 3.301},
        {"calibrated", 0x01, true, {1.02, 0.01}, 2.05, true, 2.0},
        {"slope 0 corrects nothing", 0x01, true, {0, 0.5}, 2.05, true, 2.05},
        {"channel 56 is uncorrected", 0x71, true, {1.02, 0.01}, 2.05, true, 2.05},
        {"channel of low byte 0 is uncorrected", 0x00, true, {1.02, 0.01}, 2.05, true, 2.05},
        {"not finite", 0x01, false, {}, std::numeric_limits<double>::infinity(), false, 0},
        {"not a number", 0x01, false, {}, std::nan(""), false, 0},
    };
    for (const Case& c : cases) {
        reg::CRegisterItem item = VoltageRegister("# V 1.0 3.3 400 0", 800, 0xB80000 | c.firstAddress);
        ASSERT_TRUE(reg::CreateVoltageItem(item));
        reg::CVoltageUnitAdjuster adjuster;
        adjuster.m_valid = c.valid;
        for (auto& entry : adjuster.m_entries) entry = c.entry;
        double volts = c.requested;
        EXPECT_EQ(reg::CheckVoltageRange(*item.GetVoltageItem(), volts, adjuster), c.inRange) << c.name;
        if (std::isfinite(c.requested)) {
            EXPECT_NEAR(volts, c.corrected, 1e-12) << c.name;
        }
    }
}

// Each byte holds two decimal digits, in the order year, month, day, hour, minute, second: 0x24 is
// year 2024. A field out of range, a digit above 9 or an impossible date gives the stamp 0, the
// same as a blank board.
TEST(CalibrationTest, StampFromBcdBytes)
{
    struct Case
    {
        std::array<std::uint8_t, 6> bytes;
        std::int64_t stamp;
    };
    // The test runs with TZ=UTC.
    const Case cases[] = {
        {{0x24, 0x02, 0x29, 0x13, 0x45, 0x30}, 1709214330},  // 2024-02-29 13:45:30
        {{0x23, 0x02, 0x29, 0x00, 0x00, 0x00}, 0},           // no 29 February in 2023
        {{0x24, 0x13, 0x01, 0x00, 0x00, 0x00}, 0},           // month 13
        {{0x24, 0x00, 0x01, 0x00, 0x00, 0x00}, 0},           // month 0
        {{0x24, 0x1A, 0x01, 0x00, 0x00, 0x00}, 0},           // no BCD digit
        {{0x24, 0x01, 0x01, 0x24, 0x00, 0x00}, 0},           // hour 24
        {{0x24, 0x01, 0x01, 0x00, 0x60, 0x00}, 0},           // minute 60
        {{0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, 0},           // blank board
    };
    for (const Case& c : cases) EXPECT_EQ(reg::DecodeCalibrationStamp(c.bytes).GetTime(), c.stamp);
}

// Packs 28 equal 16-bit values, low byte first: 0x03FF becomes the pair 0xFF, 0x03.
std::array<std::uint8_t, 56> Block(std::uint16_t value)
{
    std::array<std::uint8_t, 56> block{};
    for (std::size_t k = 0; k < 28; ++k) {
        block[2 * k] = static_cast<std::uint8_t>(value & 0xFF);
        block[2 * k + 1] = static_cast<std::uint8_t>(value >> 8);
    }
    return block;
}

TEST(CalibrationTest, EntriesFromTwoBlocks)
{
    struct Case
    {
        std::uint16_t raw;
        reg::CalibrationBits bits;
        double error;  // volts
    };
    // One unit is 0.00025 V, and the top bit of the chosen width is the sign: 0x03FF is -1 in ten
    // bits but 1023 in eleven, which is 0.25575 V.
    const Case cases[] = {
        {0x03FF, reg::CalibrationBits::kTen, -0.00025},          {0x01FF, reg::CalibrationBits::kTen, 511 * 0.00025},
        {0x03FF, reg::CalibrationBits::kEleven, 1023 * 0.00025},  // bit 1 of the high byte is no sign here
        {0x07FF, reg::CalibrationBits::kEleven, -0.00025},       {0x0000, reg::CalibrationBits::kTen, 0},
    };
    for (const Case& c : cases) {
        const auto entries = reg::ComputeCalibrationEntries(Block(c.raw), Block(0), c.bits);
        // Positive points 0.5 V and 4.8 V: an error e at 0.5 V only.
        const double x = c.error + 0.5;
        // For 0x01FF in ten bits the error is 0.12775 V, so x is 0.62775, the slope 4.17225 / 4.3
        // = 0.97029 and the offset 0.62775 - 0.48515 = 0.14260.
        const double slope = (4.8 - x) / 4.3;
        EXPECT_NEAR(entries[0].slope, slope, 1e-12) << c.raw;
        EXPECT_NEAR(entries[24].offset, x - 0.5 * slope, 1e-12) << c.raw;
        // Negative points -0.5 V and -3.0 V for entries 25..27.
        const double xn = c.error - 0.5;
        const double slopeN = (-3.0 - xn) / -2.5;
        EXPECT_NEAR(entries[25].slope, slopeN, 1e-12) << c.raw;
        EXPECT_NEAR(entries[27].offset, xn + 0.5 * slopeN, 1e-12) << c.raw;
    }
    const auto ideal = reg::ComputeCalibrationEntries(Block(0), Block(0), reg::CalibrationBits::kTen);
    EXPECT_NEAR(ideal[3].slope, 1.0, 1e-12);
    EXPECT_NEAR(ideal[3].offset, 0.0, 1e-12);
    EXPECT_NEAR(ideal[26].slope, 1.0, 1e-12);
}

TEST(CalibrationTest, ANewAdjusterIsBlank)
{
    const reg::CVoltageUnitAdjuster adjuster;
    EXPECT_EQ(adjuster.m_stamp.GetTime(), 0);
    EXPECT_FALSE(adjuster.m_valid);
    // A slope of 0 corrects nothing, so blank entries leave voltages alone even if m_valid is set.
    EXPECT_EQ(adjuster.m_entries[55].slope, 0);
    EXPECT_EQ(adjuster.m_transport, nullptr);
}

}  // namespace
