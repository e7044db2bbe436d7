// Byte ranges in pieces and the named registers, as the board sees them.
#include <gtest/gtest.h>

#include <numeric>

#include "board/BoardFunctions.h"
#include "board_fixture.h"

namespace vkr_test {
namespace {

using Lines = std::vector<std::string>;

TEST_F(BoardTest, ReadBoardDataReadsLongRangesInBurstPieces)
{
    Plug();
    std::vector<std::uint8_t> written(600);
    std::iota(written.begin(), written.end(), 0);
    board_->set_register(0x1000, written);
    ASSERT_EQ(dll_->Open(false, 0, 0x10000, 6), 0u);
    ClearJournal();
    std::vector<std::uint8_t> read(600);
    ASSERT_TRUE(ReadBoardData(16, 0x1000, read.data(), 600, *dll_));
    EXPECT_EQ(read, written);
    EXPECT_EQ(Transactions(), (Lines{"write 10 00040c00 04", "read 10 00001000 255", "read 10 000010ff 255",
                                     "read 10 000011fe 90", "write 10 00040c00 00"}));
}

TEST_F(BoardTest, WriteBoardDataWritesToTheBoardSlaveInPieces)
{
    PlugOpened();
    std::vector<std::uint8_t> bytes(300, 0x5A);
    ASSERT_TRUE(WriteBoardData(0x77, 0x2000, bytes.data(), 300, *dll_));
    const Lines lines = Transactions();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "write 10 00040c00 04");
    EXPECT_EQ(lines[1].substr(0, 17), "write 10 00002000");
    EXPECT_EQ(lines[2].substr(0, 17), "write 10 000020ff");
    EXPECT_EQ(lines[3], "write 10 00040c00 00");
    EXPECT_EQ(board_->register_bytes(0x2000, 300), bytes);
}

TEST_F(BoardTest, ShortRangesRunWithoutBurstMode)
{
    PlugOpened();
    std::uint8_t bytes[255] = {};
    ASSERT_TRUE(ReadBoardData(16, 0x1000, bytes, 255, *dll_));
    EXPECT_EQ(Transactions(), (Lines{"read 10 00001000 255"}));
}

TEST_F(BoardTest, RangeFailuresAreReportedToTheClientLibrarysLog)
{
    Plug();
    std::uint8_t bytes[600] = {};
    EXPECT_FALSE(ReadBoardData(16, 0x1000, bytes, 0, *dll_));
    EXPECT_FALSE(ReadBoardData(16, 0x1000, nullptr, 4, *dll_));
    EXPECT_FALSE(WriteBoardData(16, 0x1000, nullptr, 4, *dll_));
    board_->add_i2c_fault(sim::i2c_fault::to_range(16, 0x1000 + 255, 0x1000 + 255));
    ClearJournal();
    EXPECT_FALSE(ReadBoardData(16, 0x1000, bytes, 600, *dll_));
    // The board does not stay in burst mode after a failed piece.
    EXPECT_EQ(Transactions().back(), "write 10 00040c00 00");
    EXPECT_FALSE(WriteBoardData(16, 0x1000, bytes, 600, *dll_));
    const std::string log = ClientLog();
    EXPECT_NE(log.find("[ERR] USB Read Err"), std::string::npos);
    EXPECT_NE(log.find("[ERR] USB Write Err"), std::string::npos);
}

TEST_F(BoardTest, NamedRegistersGiveTheirTexts)
{
    Plug(Garnet(0x0312));
    board_->add_vkr217(0x0205);
    board_->set_register_value(0x40F00, 0x0107, 2);
    struct Case
    {
        bool (*read)(std::string&, std::uint32_t&, CDLLCALL&);
        const char* text;
        std::uint32_t value;
    };
    const Case cases[] = {
        {ReadArchitecture, "garnet", 0x300},
        {ReadFpgaVersionGarnet, "3.18", 0x0312},
        {ReadFpgaVersionCobalt, "1.7", 0x0107},
        {ReadVkr217Version, "2.5", 0x0205},
    };
    for (const Case& c : cases) {
        std::string text;
        std::uint32_t value = 1;
        EXPECT_TRUE(c.read(text, value, *dll_));
        EXPECT_EQ(text, c.text);
        EXPECT_EQ(value, c.value);
    }
    board_->add_i2c_fault(sim::i2c_fault::every_transaction());
    for (const Case& c : cases) {
        std::string text;
        std::uint32_t value = 1;
        EXPECT_FALSE(c.read(text, value, *dll_));
        EXPECT_EQ(text, "---");
        EXPECT_EQ(value, 0u);
    }
}

TEST(BoardNames, ArchitectureAndVersionTexts)
{
    EXPECT_EQ(GetArchitectureName(0x300), "garnet");
    EXPECT_EQ(GetArchitectureName(0xFFFF), "Cobalt");
    EXPECT_EQ(GetArchitectureName(0), "Cobalt");
    EXPECT_EQ(FormatVersion(0x0102), "1.2");
    EXPECT_EQ(FormatVersion(0xFFFF), "255.255");
    EXPECT_EQ(FormatVersion(0), "0.0");
}

}  // namespace
}  // namespace vkr_test
