// Byte ranges in pieces and the named registers, as the board sees them.
#include <gtest/gtest.h>

#include <numeric>

#include "board/BoardFunctions.h"
#include "board_fixture.h"

namespace vkr_test {
namespace {

using Lines = std::vector<std::string>;

// On either board, through the board's own slave.
class BoardFunctions : public BoardSuite
{
};

// Each test runs once per board, and the expected lines are built with OnBoard because the slave
// differs between the two.
INSTANTIATE_TEST_SUITE_P(Boards, BoardFunctions, ::testing::ValuesIn(kBoards), BoardName);

// A piece holds at most 255 bytes, so 600 bytes become 255, 255 and 90, starting at 0x1000, 0x10ff
// and 0x11fe. Writing 04 to 0x40c00 turns burst mode on before the first piece, and writing 00
// turns it off after the last.
TEST_P(BoardFunctions, ReadBoardDataReadsLongRangesInBurstPieces)
{
    Plug();
    std::vector<std::uint8_t> written(600);
    // The values wrap after 255, a period of 256 against pieces of 255, so a piece copied to the
    // wrong place would not compare equal.
    std::iota(written.begin(), written.end(), 0);
    board_->set_register(0x1000, written);
    ASSERT_EQ(dll_->Open(false, 0, 0x10000, 6), 0u);
    ClearJournal();
    std::vector<std::uint8_t> read(600);
    ASSERT_TRUE(ReadBoardData(Config().BoardSlave(), 0x1000, read.data(), 600, *dll_));
    EXPECT_EQ(read, written);
    EXPECT_EQ(Transactions(),
              (Lines{OnBoard("write", "00040c00 04"), OnBoard("read", "00001000 255"), OnBoard("read", "000010ff 255"),
                     OnBoard("read", "000011fe 90"), OnBoard("write", "00040c00 00")}));
}

// Writes are cut like reads: 300 bytes become 255 at 0x2000 and 45 at 0x20ff, between the two
// burst mode writes.
TEST_P(BoardFunctions, WriteBoardDataWritesToTheBoardSlaveInPieces)
{
    PlugOpened();
    std::vector<std::uint8_t> bytes(300, 0x5A);
    // The slave passed is 0x77, yet the lines below must name the board's own slave: on writes
    // this argument does not choose the target.
    ASSERT_TRUE(WriteBoardData(0x77, 0x2000, bytes.data(), 300, *dll_));
    const Lines lines = Transactions();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], OnBoard("write", "00040c00 04"));
    // 17 characters cover the kind, the slave and the address, as in "write 10 00002000", and
    // leave out the data bytes, which the register comparison at the end checks.
    EXPECT_EQ(lines[1].substr(0, 17), OnBoard("write", "00002000"));
    EXPECT_EQ(lines[2].substr(0, 17), OnBoard("write", "000020ff"));
    EXPECT_EQ(lines[3], OnBoard("write", "00040c00 00"));
    EXPECT_EQ(board_->register_bytes(0x2000, 300), bytes);
}

// 255 bytes fit into one piece, so there must be no write to 0x40c00 around the read.
TEST_P(BoardFunctions, ShortRangesRunWithoutBurstMode)
{
    PlugOpened();
    std::uint8_t bytes[255] = {};
    ASSERT_TRUE(ReadBoardData(Config().BoardSlave(), 0x1000, bytes, 255, *dll_));
    EXPECT_EQ(Transactions(), (Lines{OnBoard("read", "00001000 255")}));
}

TEST_P(BoardFunctions, RangeFailuresAreReportedToTheClientLibrarysLog)
{
    Plug();
    const std::uint32_t slave = Config().BoardSlave();
    std::uint8_t bytes[600] = {};
    // An empty range and a null buffer are refused while the board has no fault set.
    EXPECT_FALSE(ReadBoardData(slave, 0x1000, bytes, 0, *dll_));
    EXPECT_FALSE(ReadBoardData(slave, 0x1000, nullptr, 4, *dll_));
    EXPECT_FALSE(WriteBoardData(slave, 0x1000, nullptr, 4, *dll_));
    // The fault covers only 0x10ff, the first byte of the second piece. The first piece therefore
    // succeeds and the transfer fails while burst mode is on.
    board_->add_i2c_fault(sim::i2c_fault::to_range(static_cast<std::uint16_t>(slave), 0x1000 + 255, 0x1000 + 255));
    ClearJournal();
    EXPECT_FALSE(ReadBoardData(slave, 0x1000, bytes, 600, *dll_));
    // The board does not stay in burst mode after a failed piece.
    EXPECT_EQ(Transactions().back(), OnBoard("write", "00040c00 00"));
    // The write is cut at the same address and so meets the same fault.
    EXPECT_FALSE(WriteBoardData(slave, 0x1000, bytes, 600, *dll_));
    const std::string log = ClientLog();
    EXPECT_NE(log.find("[ERR] USB Read Err"), std::string::npos);
    EXPECT_NE(log.find("[ERR] USB Write Err"), std::string::npos);
}

// The Cobalt FPGA version lives in the board's own register, read through
// the board's own slave.
TEST_P(BoardFunctions, CobaltVersionFromTheBoardsOwnRegister)
{
    PlugOpened();
    // The high byte is the major and the low byte the minor number, so 0x0107 reads as "1.7".
    board_->set_register_value(Config().cobaltFpgaVersionRegister, 0x0107, 2);
    std::string text;
    std::uint32_t value = 0;
    EXPECT_TRUE(ReadFpgaVersionCobalt(text, value, *dll_));
    EXPECT_EQ(text, "1.7");
    EXPECT_EQ(value, 0x0107u);
    EXPECT_EQ(Transactions(), (Lines{OnBoard("read", Hex8(Config().cobaltFpgaVersionRegister) + " 2")}));
}

// The VKR210's Garnet registers and its VKR-217 variant.
TEST_F(BoardTest, NamedRegistersGiveTheirTexts)
{
    // Both version bytes are printed in decimal: 0x0312 gives 3 and 0x12, which is 18, hence
    // "3.18".
    Plug(Garnet(0x0312));
    board_->add_vkr217(0x0205);
    // Each version register gets a different value, so a reader that used the wrong one would be
    // noticed.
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
    // With every transaction failing, a reader must return false and still set both outputs, to
    // "---" and 0. Starting value at 1 shows that the 0 was really written.
    board_->add_i2c_fault(sim::i2c_fault::every_transaction());
    for (const Case& c : cases) {
        std::string text;
        std::uint32_t value = 1;
        EXPECT_FALSE(c.read(text, value, *dll_));
        EXPECT_EQ(text, "---");
        EXPECT_EQ(value, 0u);
    }
}

// Only 0x300 gives "garnet" here; both 0 and 0xFFFF fall back to "Cobalt".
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
