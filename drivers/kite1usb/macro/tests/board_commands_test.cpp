/*
 * Tests commands that act on the board. A table pairs macro lines with the records or the error
 * they must produce, and one parameterised test passes its rows to Check. The tests after it look
 * at what a row can't state, such as values read back into the macro or the sensor's register
 * contents. Values read back leave the macro through system.variable, because Run returns error
 * messages alone.
 */
#include "KiteMacroCases.h"

namespace {

// The last byte decides how power.switch works in these cases: with 'A' it needs the timings first
// and sends 0xD2 and 0xD3, with the default 'V' it sends 0x64.
constexpr std::array<std::uint8_t, 4> kAvBoard{'2', '3', '0', 'A'};
// The zero cuts the version text to three characters, which power.switch answers with a read error
// before any 0x64 is sent.
constexpr std::array<std::uint8_t, 4> kShortVersion{'2', '3', '0', 0};

// Rows name the fields they need and leave the rest to the defaults of KiteMacroCase. In the row
// with all timings, the values 1, 2, 3 for rails 1, 2, 3 and 4 for rail 16 go out as 4, 1, 2, 3,
// so rail 16 leads the record. The row that sets three rails must name VIO and send neither 0xD1
// nor 0xD3. Argument indexes in messages count from 0, so the zero in crop.area(10, 0, 100, 100)
// is argument[1]. A 4-bit dvi field holds at most 15, hence the refusal of 16.
const std::vector<KiteMacroCase> kBoardCases = {
    {.name = "ClockFreq27MHz", .macro = "clock.freq(0) = 27000000", .records = {Record(0x63, 6)}},
    {.name = "ClockDefaultProperty", .macro = "clock(0) = 24000000", .records = {Record(0x63, 1)}},
    {.name = "ClockFreqOutsideTable",
     .macro = "clock.freq(0) = 25000000",
     .error = "clock.freq() assigned value error. (out of range.)",
     .absent = {0x63}},
    {.name = "DefaultsOfCropDviAndReset",
     .macro = "crop(1, 1, 4, 4)\ndvi(0x20) = 1\nreset(1) = 0",
     .records = {Record(0x60, 0)}},
    {.name = "ComAndDirectHaveNoDefault", .macro = "com(0x201)\ndirect(0x31)", .error = "Need property name for "},
    {.name = "ClockSwitchOn", .macro = "clock.switch(0) = 1", .records = {Record(0x63, 1)}},
    // The board's adjust byte of (1, 1) is 7: 7 + 4 in the third byte.
    {.name = "PllClockWithAdjustByte",
     .macro = "com.pll_clock_ctrl(1, 2, 3, 4, 1, 5)",
     .records = {Record(0x90, 0x12, 3, 11, 0x85)}},
    {.name = "PowerSwitchVio", .macro = "power.switch(16) = 1", .records = {Record(0x64, 4, 1)}},
    {.name = "PowerSwitchAllOff", .macro = "power(0) = 0", .records = {Record(0x64, 0xF1, 0, 16)}},
    {.name = "PowerSwitchUnknownRail",
     .macro = "power.switch(4) = 1",
     .error = "power.switch() argument error. (argument is invalid value.)",
     .absent = {0x64}},
    {.name = "PowerSwitchWithShortVersionText",
     .macro = "power.switch(1) = 1",
     .error = "HW Access Error(Read).",
     .absent = {0x64},
     .rtl = kShortVersion},
    {.name = "PowerSwitchAvBoardWithoutVioTiming",
     .macro = "power.timing(1, 1) = 10\npower.timing(2, 1) = 20\npower.timing(3, 1) = 30\npower.switch(0) = 1",
     .error = "Didn't set the timing before power on. (VIO,)\n\nHW Access Error(power timing)",
     .absent = {0xD1, 0xD3},
     .rtl = kAvBoard},
    {.name = "PowerSwitchAvBoardAfterAllTimings",
     .macro = "power.timing(1, 0) = 1\npower.timing(2, 0) = 2\npower.timing(3, 0) = 3\npower.timing(16, 0) = 4\n"
              "power.switch(0) = 0",
     .records = {Record(0xD2, 4, 1, 2, 3), Record(0xD3, 0)},
     .rtl = kAvBoard},
    {.name = "PowerSwitchAvBoardOneRail",
     .macro = "power.switch(2) = 1",
     .error = "power.switch() argument error. (AV-KITE support only VALL.)",
     .rtl = kAvBoard},
    {.name = "PowerTimingRailCodeZero",
     .macro = "power.timing(0, 1) = 5",
     .error = "power.timing() argument error. (argument is invalid value.)"},
    {.name = "PowerLevel", .macro = "power.level() = 1", .error = "power.level() command is not supported now."},
    {.name = "CropOriginZero",
     .macro = "crop.area(10, 0, 100, 100)",
     .error = "crop.area() argument error. (argument[1] is out of range.)"},
    {.name = "CropPastLastColumn",
     .macro = "crop.area(1, 1, 65537, 480)",
     .error = "crop.area() argument error. (argument[2] is out of range.)"},
    {.name = "ResetSensorLineRestoresMipiMode",
     .macro = "reset.assertion(1) = 1",
     .records = {Record(0x60, 1), Record(0x45, 0x80, 0x03, 0x00, 0x10)}},
    {.name = "ResetKindTwo",
     .macro = "reset.assertion(2) = 0",
     .error = "not supported this category command now.",
     .absent = {0x45}},
    {.name = "DirectFpgaRecordLowBytes",
     .macro = "direct.fpga(0x70, 1, 2, 3, 0x1FF)",
     .records = {Record(0x70, 1, 2, 3, 0xFF)}},
    {.name = "DirectI2c16ByteOutOfRange",
     .macro = "direct.i2c16(0x20, 0x3000) = 256",
     .error = "direct.i2c16() assigned value error. (out of range.)"},
    {.name = "DviSendWithoutValue", .macro = "dvi.send(0x20)", .error = "HW Access Error(dvi.send)."},
    {.name = "DviRegisterValueWiderThanField",
     .macro = "dvi.register(0x20, 0, 4) = 16",
     .error = "dvi.register() assigned value error. (out of range.)"},
};

// Gives this table a suite of its own, so that instantiating it does not attach the rows to other
// tests.
class BoardCommandTest : public KiteMacroCaseTest
{
};

TEST_P(BoardCommandTest, RunsAsListed)
{
    Check(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Board, BoardCommandTest, testing::ValuesIn(kBoardCases), CaseName);

TEST_F(KiteBoardMacroTest, DirectFpgaFetchIsBigEndian)
{
    PlugBoard();
    // The first byte is the most significant; the reverse order would give 0x78563412.
    board->set_answer(0, 0x31, {0x12, 0x34, 0x56, 0x78});
    ASSERT_THAT(Run("v = direct.fpga(0x31)\nsystem.variable(\"KITE_FETCHED\") = v"), testing::IsEmpty());
    EXPECT_EQ(Variable("KITE_FETCHED"), 0x12345678);
}

TEST_F(KiteBoardMacroTest, DirectI2cWritesAndReadsTheSensorOnly)
{
    PlugBoard();
    ASSERT_THAT(Run("direct.i2c16(0x20, 0x3000) = 0x5A\nv = direct.i2c16(0x20, 0x3000)\n"
                    "system.variable(\"KITE_I2C_BYTE\") = v"),
                testing::IsEmpty());
    EXPECT_EQ(Variable("KITE_I2C_BYTE"), 0x5A);
    EXPECT_EQ(board->sensor_register(0x3000), 0x5A);
    // A direct write bypasses the register cache, so the data table must still report the address
    // as not valid.
    EXPECT_EQ(dataTable.IsValid(0x3000), 0);
}

TEST_F(KiteBoardMacroTest, RefusedI2cByteLeavesTheSensorRegister)
{
    PlugBoard();
    // A nonzero start value exposes a truncated write: the low byte of 256 is 0, which would
    // replace 0x11.
    board->set_sensor_register(0x3000, 0x11);
    EXPECT_THAT(Run("direct.i2c16(0x20, 0x3000) = 256"), testing::Not(testing::IsEmpty()));
    EXPECT_EQ(board->sensor_register(0x3000), 0x11);
}

TEST_F(KiteBoardMacroTest, FailedI2cReadIsAHardwareError)
{
    PlugBoard();
    board->fail_i2c(0x20);
    EXPECT_THAT(Run("v = direct.i2c8(0x20, 0x10)"), testing::Contains(testing::HasSubstr("HW Access Error.")));
}

TEST_F(KiteBoardMacroTest, DviSendChangesOnlyTheFieldBits)
{
    PlugBoard();
    // The field starts at bit 3 and is 2 bits wide. 0xE7 is 1110 0111, so bits 3 and 4 are 0;
    // writing 1 sets bit 3 and gives 1110 1111, which is 0xEF.
    ASSERT_THAT(Run("dvi.register(0x20) = 0xE7\ndvi.send(0x20, 3, 2) = 1"), testing::IsEmpty());
    EXPECT_EQ(board->dvi_image(board->fpga_address(), 1).at(0x20), 0xEF);
}

}  // namespace
