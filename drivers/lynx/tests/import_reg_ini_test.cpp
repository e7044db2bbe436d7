/*
 * Runs register INI fixtures through ImportRegIni against a simulated board and checks the
 * returned status, the exact I2C transactions and the last logged message. Each table row is one
 * run of the single parameterized test, which prepares the register table, one sensor register and
 * an optional command failure before it marks the traffic and imports. The base fixture supplies
 * the board, its transport and the captured log.
 */
#include "lynx/ImportRegIni.h"
#include "lynx/RegInfoManager.h"

#include "lynx_board_rig.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using ::testing::ElementsAreArray;

struct IniCase
{
    const char* file;
    // In the rows below, 0x22 makes a register write fail and 0x24 a register read.
    std::uint8_t failingCommand;  // 0: none
    OniStatus status;
    // The full list in order, in the text form of I2cTraffic. A failed command leaves no entry:
    // with 0x22 failing, crlf_data.ini shows its read alone, and with 0x24 failing, nothing.
    std::vector<std::string> traffic;
    // The last message; "{}" stands for the file's path.
    std::string message;
};

// GoogleTest finds this by argument-dependent lookup and prints the file name for a row. The name
// alone may not identify it: crlf_data.ini has three rows, told apart by failingCommand.
void PrintTo(const IniCase& c, std::ostream* os)
{
    *os << c.file;
}

class ImportRegIniTest : public lynx::testing::LynxBoardTest, public ::testing::WithParamInterface<IniCase>
{
protected:
    // The base constructor has already plugged a board, so the module exists here. PlugBoard
    // replaces that module, after which the pointer given here is no longer valid.
    RegInfoManager m_regInfo{m_usbModule.get()};
};

TEST_P(ImportRegIniTest, AppliesLinesUntilTheFirstFailure)
{
    const IniCase& c = GetParam();
    ASSERT_EQ(m_regInfo.LoadRegInfo(lynx::testing::Fixture("reginfo/full_line.csv")), ONI_STATUS_OK);
    // A known start value makes the read-modify-write visible: placing 5 (binary 101) in bits 4 to
    // 6 of 0xFF clears only bit 5 and gives 0xDF, with the neighbouring bits kept.
    m_board->set_sensor_register(0x3000, 0xFF);
    // Armed after the register table is loaded, so that the failure meets the import and not the
    // setup.
    if (c.failingCommand != 0) {
        m_board->fail_command(c.failingCommand, 0x11, 1);
    }
    MarkTraffic();
    const std::string path = lynx::testing::Fixture(std::string("regini/") + c.file);
    EXPECT_EQ(ImportRegIni(*m_usbModule, m_regInfo).Import(path), c.status);
    EXPECT_THAT(I2cTraffic(), ElementsAreArray(c.traffic));
    const auto messages = Messages("LYNXAutoTestManager");
    // A row without a message demands that nothing was logged under this mask, and returns before
    // the code below needs a last message.
    if (c.message.empty()) {
        EXPECT_THAT(messages, ::testing::IsEmpty());
        return;
    }
    std::string expected = c.message;
    // Only the first placeholder is replaced. Messages that name no path, such as the one for
    // unknown_name.ini, are compared as they stand.
    if (const auto at = expected.find("{}"); at != std::string::npos) {
        expected.replace(at, 2, path);
    }
    // Stops the test here, since back() on an empty vector is undefined. Messages before the last
    // one are not compared.
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.back(), expected);
}

const std::string kPrefix = "[ImportRegIni_FilePath] ";

// Malformed content and unknown names give ONI_STATUS_BAD_PARAMETER; a failed I2C command or a
// file that does not open gives ONI_STATUS_ERROR. In every_kind.ini the second read of 0x3009
// returns the 20 just written, so successive changes to one register build on each other.
INSTANTIATE_TEST_SUITE_P(
    Files, ImportRegIniTest,
    ::testing::Values(
        IniCase{"every_kind.ini",
                0,
                ONI_STATUS_OK,
                {"R 1A 3000 FF", "W 1A 3000 DF", "W 1A 3010 42", "W 20 4000 07", "R 1A 3009 00", "W 1A 3009 20",
                 "R 1A 3009 20", "W 1A 3009 21", "R 20 5070 18", "W 20 5070 0C", "R 1A 3002 00", "R 1A 3003 00",
                 "W 1A 3002 40", "W 1A 3003 00"},
                ""},
        IniCase{"crlf_data.ini", 0, ONI_STATUS_OK, {"R 1A 3000 FF", "W 1A 3000 DF"}, ""},
        IniCase{"high_bytes_in_bit_numbers.ini", 0, ONI_STATUS_OK, {"R 1A 3000 FF", "W 1A 3000 DF"}, ""},
        IniCase{"data_first.ini", 0, ONI_STATUS_BAD_PARAMETER, {}, kPrefix + "{} format invalid"},
        IniCase{"missing_sixth_field.ini",
                0,
                ONI_STATUS_BAD_PARAMETER,
                {},
                kPrefix + "0x3000,0x5,4,6,1 argument num is invalid in {}"},
        IniCase{"raw_write_five_fields.ini",
                0,
                ONI_STATUS_BAD_PARAMETER,
                {},
                kPrefix + "$i2c,w,0x1A,0x3010,0x42 argument num is invalid in {}"},
        IniCase{
            "wait_without_time.ini", 0, ONI_STATUS_BAD_PARAMETER, {}, kPrefix + "$wait argument num is invalid in {}"},
        IniCase{"group_small_s.ini",
                0,
                ONI_STATUS_BAD_PARAMETER,
                {},
                kPrefix + "Unsupported group name [sensor] is used in {}"},
        IniCase{"name_group_board.ini",
                0,
                ONI_STATUS_BAD_PARAMETER,
                {},
                kPrefix + "Unsupported group name [Board] is used in {}"},
        IniCase{"register_length_short.ini",
                0,
                ONI_STATUS_BAD_PARAMETER,
                {},
                kPrefix + "0x3002,1,6,9,1,0 invalid RegisterLength in {}"},
        IniCase{"end_bit_32.ini",
                0,
                ONI_STATUS_BAD_PARAMETER,
                {},
                kPrefix + "0x3000,1,24,32,4,0 invalid RegisterLength in {}"},
        IniCase{"start_above_end.ini",
                0,
                ONI_STATUS_BAD_PARAMETER,
                {},
                kPrefix + "0x3000,1,6,4,1,0 Start_bit is bigger than End_bit in {}"},
        IniCase{"value_not_number.ini",
                0,
                ONI_STATUS_BAD_PARAMETER,
                {},
                kPrefix + "0x3000,five,4,6,1,0 is not number string in {}"},
        IniCase{
            "wait_not_number.ini", 0, ONI_STATUS_BAD_PARAMETER, {}, kPrefix + "$wait,1O is not number string in {}"},
        IniCase{"unknown_name.ini", 0, ONI_STATUS_BAD_PARAMETER, {}, kPrefix + "RegInfoManager::WriteReg() failed"},
        IniCase{"raw_write.ini", 0x22, ONI_STATUS_ERROR, {}, kPrefix + "UsbModule::I2CWrite16() failed"},
        IniCase{"crlf_data.ini", 0x24, ONI_STATUS_ERROR, {}, kPrefix + "Register Read Error. Address = 0x3000 in {}"},
        IniCase{"crlf_data.ini",
                0x22,
                ONI_STATUS_ERROR,
                {"R 1A 3000 FF"},
                kPrefix + "Register Write Error. Address = 0x3000  Value = 0xDF in {}"},
        IniCase{"missing.ini", 0, ONI_STATUS_ERROR, {}, kPrefix + "File open failed : {}"}));

}  // namespace
