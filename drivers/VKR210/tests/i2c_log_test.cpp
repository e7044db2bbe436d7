// The board's I2C log file: its blocks, its name and when it is written.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>

#include "board_fixture.h"

namespace vkr_test {
namespace {

// Every I2C log file under the driver folder, by name.
std::vector<std::filesystem::path> LogFiles(const DriverFolderTree& folder)
{
    // Only the bare file names are kept, so callers put "output" back in front before reading one.
    // The order is whatever the directory gives.
    std::vector<std::filesystem::path> files;
    // With an error code the iterator does not throw when "output" is missing; the loop then has
    // nothing to visit and the list comes back empty, which the size checks in the tests report.
    std::error_code none;
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(folder.DriverFolder()) / "output", none)) {
        files.push_back(entry.path().filename());
    }
    return files;
}

std::string Joined(const std::vector<std::string>& lines)
{
    // The last line gets its "\r\n" too, so a log compared with this text must end in a line
    // break.
    std::string text;
    for (const auto& line : lines) text += line + "\r\n";
    return text;
}

class I2cLogTest : public BoardSuite
{
protected:
    // A write, a read back, a wait and a read the board refuses, all to the
    // board's own slave; the code of the refused read.
    std::uint32_t Transfer()
    {
        const std::uint32_t slave = Config().BoardSlave();
        const std::uint8_t bytes[2] = {0xAB, 0xCD};
        EXPECT_EQ(dll_->I2cWrite(slave, 0x1000, bytes, 2), 0u);
        std::uint8_t read[2] = {};
        EXPECT_EQ(dll_->I2cRead(slave, 0x1000, read, 2, 1000), 0u);
        dll_->LogWait(25);
        // Armed after the write and the read back, which must succeed, so that the fault meets the
        // read below.
        board_->add_i2c_fault(sim::i2c_fault::kth_transaction(1));
        const std::uint32_t refused = dll_->I2cRead(slave, 0x5000, read, 1, 100);
        EXPECT_NE(refused, 0u);
        return refused;
    }
};

INSTANTIATE_TEST_SUITE_P(Boards, I2cLogTest, ::testing::ValuesIn(kBoards), BoardName);

TEST_P(I2cLogTest, WritesEveryTransferAndWaitAsABlock)
{
    PlugOpened();
    // Set after the board is opened, so the test does not depend on how opening leaves the switch.
    I2cLogFile::SetEnabled(true);
    const std::uint32_t refused = Transfer();
    // The expected text ends with the "End Logging" line, so the DLL object is let go before the
    // file is read.
    dll_.reset();

    const auto files = LogFiles(folder_);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_TRUE(std::regex_match(files[0].string(), std::regex(R"(log\d{14}_dev00\.txt)"))) << files[0];
    const std::string text = folder_.Read(std::filesystem::path("output") / files[0]);
    // The time differs on each run and is masked before comparing. The pattern still checks its
    // form: a stamp without three digits of milliseconds, say, would stay in the text and fail the
    // comparison.
    const std::string masked = std::regex_replace(
        text, std::regex(R"(DateTime      = \d{4}/\d\d/\d\d \d\d:\d\d:\d\d\.\d{3})"), "DateTime      = <time>");
    char error[64];
    // The error line carries the code the refused read returned and stands where a good transfer
    // has "Done"; no data lines come before it.
    std::snprintf(error, sizeof error, "--------------[Error(0x%08X)]--------------", refused);
    char slave[32];
    // The address is upper-case hex padded with blanks to eight places, so 0x10 would give six
    // blanks and then "10".
    std::snprintf(slave, sizeof slave, "SlaveAddress  = %8X", Config().BoardSlave());
    // Number bases differ by line: the time-outs passed as 1000 and 100 appear in hex as 3E8 and
    // 64, while the wait of 25 stays decimal. The comparison covers the whole file, so an extra or
    // missing block fails as well.
    EXPECT_EQ(masked, Joined({
                          "=== Start Logging ===",
                          "-------------[<<I2C_Write>>]--------------",
                          "DateTime      = <time>",
                          slave,
                          "APB Address   = 00001000",
                          "Write Num     =       02",
                          "Write DATA[0] = AB",
                          "Write DATA[1] = CD",
                          "--------------[Done]--------------",
                          "-------------[<<I2C_Read>>]--------------",
                          "DateTime      = <time>",
                          slave,
                          "APB Address   = 00001000",
                          "Read Num      =       02",
                          "Time Out      =      3E8",
                          "Read DATA[0]  = AB",
                          "Read DATA[1]  = CD",
                          "--------------[Done]--------------",
                          "-------------[<<Wait>>]--------------",
                          "DateTime      = <time>",
                          "Wait          = 25",
                          "--------------[Done]--------------",
                          "-------------[<<I2C_Read>>]--------------",
                          "DateTime      = <time>",
                          slave,
                          "APB Address   = 00005000",
                          "Read Num      =       01",
                          "Time Out      =       64",
                          error,
                          "=== End Logging ===",
                      }));
}

TEST_P(I2cLogTest, RegisterLogZeroInTheSettingsWritesNoFile)
{
    // Switched on first, so that the false expected below can come only from loading the settings.
    I2cLogFile::SetEnabled(true);
    CDLLCALL::LoadLogSettings(folder_.DriverFolder(), Config());
    EXPECT_FALSE(I2cLogFile::IsEnabled());
    PlugOpened();
    Transfer();
    dll_.reset();
    // Stricter than finding no file: even the folder must not have been created, although
    // transfers and a wait took place.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(folder_.DriverFolder()) / "output"));
}

TEST_P(I2cLogTest, ABlockThatCannotBeWrittenIsDroppedAndTheNextTriesAgain)
{
    PlugOpened();
    I2cLogFile::SetEnabled(true);
    const auto output = std::filesystem::path(folder_.DriverFolder()) / "output";
    // A plain file now holds the name the log folder needs, so the folder cannot be made. The
    // temporary stream closes at the end of this statement, so the file is in place before the
    // transfer starts.
    std::ofstream(output) << "a plain file";
    const std::uint8_t byte = 1;
    // The transfer itself still returns 0: a log that cannot be written must not make the I2C call
    // fail.
    EXPECT_EQ(dll_->I2cWrite(Config().BoardSlave(), 0x1000, &byte, 1), 0u);
    std::filesystem::remove(output);
    dll_->LogWait(5);
    dll_.reset();
    const auto files = LogFiles(folder_);
    ASSERT_EQ(files.size(), 1u);
    const std::string text = folder_.Read(std::filesystem::path("output") / files[0]);
    // The lost write block is not kept for later; the file made after the obstacle is removed
    // holds the wait block without it.
    EXPECT_EQ(text.find("I2C_Write"), std::string::npos);
    EXPECT_NE(text.find("Wait          = 5\r\n"), std::string::npos);
}

}  // namespace
}  // namespace vkr_test
