// The board rules of CDLLCALL as the board sees them: architecture, FPGA
// version, burst mode and byte-wise sensor access.
#include <gtest/gtest.h>

#include "board/CDLLCALL.h"
#include "board_fixture.h"
#include "config/Vkr210Board.h"
#include "config/Vkr610Board.h"

namespace vkr_test {
namespace {

using Lines = std::vector<std::string>;
// Filters the log for the BoardTest and GarnetOpenTest checks. The CobaltBoard tests take the mask
// from Config() instead, because they run on more than one board.
constexpr const char* kDllCallMask = "TarnVkr210DllCall";

// The VKR210's Garnet boards: burst mode from FPGA version 0xFFFF only.
struct GarnetOpenCase
{
    // Becomes the suffix of the generated test name, so it must be unique in the suite and hold
    // only characters that gtest accepts in a name.
    const char* name;
    std::uint16_t fpgaVersion;
    // One flag serves for both directions: the test expects BurstRead() and BurstWrite() to equal
    // it.
    bool burst;
    // Compared as a whole list, so a missing, extra or reordered message fails the case.
    Lines messages;
};

class GarnetOpenTest : public BoardTest, public ::testing::WithParamInterface<GarnetOpenCase>
{
};

TEST_P(GarnetOpenTest, LearnsArchitectureVersionAndBurst)
{
    const GarnetOpenCase& c = GetParam();
    // The board must be plugged with its version before Open, which reads the registers and
    // derives the burst mode from them.
    Plug(Garnet(c.fpgaVersion));
    ASSERT_EQ(dll_->Open(false, 0, 0x10000, 6), 0u);
    EXPECT_EQ(dll_->OpenState(), 1);
    EXPECT_TRUE(dll_->CheckBoard());
    EXPECT_EQ(dll_->Architecture(), 0x300u);
    EXPECT_EQ(dll_->FpgaVersion(), c.fpgaVersion);
    EXPECT_EQ(dll_->BurstRead(), c.burst);
    EXPECT_EQ(dll_->BurstWrite(), c.burst);
    EXPECT_FALSE(dll_->WriteReadReadDisabled());
    EXPECT_EQ(log_.MessagesOf(kDllCallMask), c.messages);
    // Open costs exactly two 2-byte reads, the architecture first and then the FPGA version. The
    // journal prints the slave in hex, so slave 16 shows as 10.
    EXPECT_EQ(Transactions(), (Lines{"read 10 00010204 2", "read 10 00010208 2"}));
}

INSTANTIATE_TEST_SUITE_P(Versions, GarnetOpenTest,
                         ::testing::Values(GarnetOpenCase{"Garnet",
                                                          0x0102,
                                                          false,
                                                          {"Architecture: Garnet[0x300]", "FPGA ver. 0x102",
                                                           "Burst read [0], Burst write [0], Disable WRR [0]"}},
                                           GarnetOpenCase{"GarnetVersionFFFF",
                                                          0xFFFF,
                                                          true,
                                                          {"Architecture: Garnet[0x300]", "FPGA ver. 0xFFFF",
                                                           "Burst read [1], Burst write [1], Disable WRR [0]"}}),
                         [](const auto& info) { return info.param.name; });

TEST_F(BoardTest, AnUnknownArchitectureIsCobalt)
{
    Plug();
    // Set between Plug and Open, since Open is what reads the register. The raw 0x1234 survives
    // only in the log message, while Architecture() gives 0xFFFF.
    board_->set_register_value(CDLLCALL::kArchitectureRegister, 0x1234, 2);
    ASSERT_EQ(dll_->Open(false, 0, 0x10000, 6), 0u);
    EXPECT_EQ(dll_->Architecture(), 0xFFFFu);
    EXPECT_EQ(log_.MessagesOf(kDllCallMask).front(), "Architecture: Cobalt[0x1234] (Unknown)");
}

TEST_F(BoardTest, AnUnreadableBoardIsCobaltWithVersionZero)
{
    Plug();
    // The fault covers reads from slave 16 at whatever address, so both the architecture and the
    // version read fail. Open still returns 0 and falls back to default values.
    board_->add_i2c_fault(sim::i2c_fault::to_slave(16, sim::i2c_fault::direction::reads));
    ASSERT_EQ(dll_->Open(false, 0, 0x10000, 6), 0u);
    EXPECT_EQ(dll_->Architecture(), 0xFFFFu);
    EXPECT_EQ(dll_->FpgaVersion(), 0u);
    // Burst is on although the version is 0, whereas a Garnet board with version 0x0102 has it
    // off: on Cobalt a low version does not turn it off.
    EXPECT_TRUE(dll_->BurstRead());
    EXPECT_TRUE(dll_->WriteReadReadDisabled());
    EXPECT_EQ(log_.MessagesOf(kDllCallMask), (Lines{"Architecture: Cobalt (Couldn't read)", "FPGA ver. 0x0",
                                             "Burst read [1], Burst write [1], Disable WRR [1]"}));
    EXPECT_NE(ClientLog().find("[ERR] USB Read Err"), std::string::npos);
}

// On either board, through the board's own slave.
class CobaltBoard : public BoardSuite
{
};

INSTANTIATE_TEST_SUITE_P(Boards, CobaltBoard, ::testing::ValuesIn(kBoards), BoardName);

// Both boards open as Cobalt; only the VKR210 reads its architecture, and
// each reads its FPGA version from its own register.
TEST_P(CobaltBoard, OpenLearnsTheArchitectureVersionAndBurst)
{
    sim::vkr_board_options options;
    options.fpga_version = 0x0610;
    Plug(options);
    ASSERT_EQ(dll_->Open(false, 0, 0x10000, 6), 0u);
    EXPECT_EQ(dll_->OpenState(), 1);
    EXPECT_EQ(dll_->Architecture(), 0xFFFFu);
    EXPECT_EQ(dll_->FpgaVersion(), 0x0610u);
    EXPECT_TRUE(dll_->BurstRead());
    EXPECT_TRUE(dll_->BurstWrite());
    EXPECT_TRUE(dll_->WriteReadReadDisabled());
    EXPECT_EQ(log_.MessagesOf(Config().logMasks.dllCall), (Lines{"Architecture: Cobalt[0xFFFF]", "FPGA ver. 0x610",
                                                                 "Burst read [1], Burst write [1], Disable WRR [1]"}));
    Lines reads;
    // The expected journal is built from the configuration: a board whose architecture is not read
    // from the register must show the version read alone.
    if (Config().architecture == VkrArchitectureRule::ReadFromBoard) reads.push_back(OnBoard("read", "00010204 2"));
    reads.push_back(OnBoard("read", Hex8(Config().cobaltFpgaVersionRegister) + " 2"));
    EXPECT_EQ(Transactions(), reads);
}

TEST_P(CobaltBoard, OpenKeepsAnOpenBoardUnlessAskedToReopen)
{
    PlugOpened();
    // With false as first argument, Open on an open board succeeds without touching the bus, which
    // the empty journal proves. With true it reads the registers again.
    EXPECT_EQ(dll_->Open(false, 0, 0x10000, 6), 0u);
    EXPECT_TRUE(Transactions().empty());
    EXPECT_EQ(dll_->Open(true, 640 * 480, 0x10000, 6), 0u);
    // The version read, after the architecture read where the board has one.
    const std::size_t reads = Config().architecture == VkrArchitectureRule::ReadFromBoard ? 2 : 1;
    EXPECT_EQ(Transactions().size(), reads);
    dll_->Close();
    EXPECT_FALSE(dll_->CheckBoard());
    EXPECT_EQ(dll_->OpenState(), -1);
}

// A sensor read on Garnet is split into single bytes, each taking three transactions: a one-byte
// write of 00 to the address with bit 16 set, then two reads of the real address. For the first
// byte that is a write to 00350000 and two reads of 00340000.
TEST_F(BoardTest, GarnetReadsSensorBytesWithWriteReadRead)
{
    PlugOpened(Garnet());
    std::uint8_t bytes[4] = {};
    ASSERT_EQ(dll_->I2cRead(16, 0x340000, bytes, 4, 1000), 0u);
    Lines expected;
    for (int i = 0; i < 4; ++i) {
        char address[16];
        std::snprintf(address, sizeof address, "%08x", 0x340000 + i);
        char dummy[16];
        std::snprintf(dummy, sizeof dummy, "%08x", (0x340000 + i) | 0x10000);
        expected.insert(expected.end(), {std::string("write 10 ") + dummy + " 00", std::string("read 10 ") + address + " 1",
                                         std::string("read 10 ") + address + " 1"});
    }
    EXPECT_EQ(Transactions(), expected);
    ClearJournal();
    // 0x10204 is not a sensor address, so the same call with the same length goes out as one
    // 4-byte read, without the extra write.
    ASSERT_EQ(dll_->I2cRead(16, 0x10204, bytes, 4, 1000), 0u);
    EXPECT_EQ(Transactions(), (Lines{"read 10 00010204 4"}));
}

TEST_F(BoardTest, GarnetWritesChannelRegistersByteByByte)
{
    PlugOpened(Garnet());
    const std::uint8_t bytes[3] = {0xA1, 0xB2, 0xC3};
    // 0x21000010 lies in a channel window rather than in the sensor slave range, yet it is split
    // too, with the address rising by one per byte.
    EXPECT_EQ(dll_->I2cWrite(16, 0x21000010, bytes, 3), 0u);
    EXPECT_EQ(Transactions(), (Lines{"write 10 21000010 a1", "write 10 21000011 b2", "write 10 21000012 c3"}));
}

TEST_F(BoardTest, AFailingByteEndsTheByteWiseTransfer)
{
    PlugOpened(Garnet());
    // Only writes to the single address 0x340001 fail, so the first byte passes and the second
    // does not.
    board_->add_i2c_fault(sim::i2c_fault::to_range(16, 0x340001, 0x340001, sim::i2c_fault::direction::writes));
    ClearJournal();
    const std::uint8_t bytes[3] = {1, 2, 3};
    EXPECT_NE(dll_->I2cWrite(16, 0x340000, bytes, 3), 0u);
    // The failed write is still in the journal, and the third byte is not sent once the second has
    // failed.
    EXPECT_EQ(Transactions(), (Lines{"write 10 00340000 01", "write 10 00340001 02"}));
}

// These are sensor addresses that Garnet handles byte by byte; on Cobalt the four bytes travel in
// one request in either direction.
TEST_P(CobaltBoard, SendsOneRequestPerTransfer)
{
    PlugOpened();
    const std::uint32_t slave = Config().BoardSlave();
    std::uint8_t bytes[4] = {1, 2, 3, 4};
    ASSERT_EQ(dll_->I2cWrite(slave, 0x21000010, bytes, 4), 0u);
    ASSERT_EQ(dll_->I2cRead(slave, 0x340000, bytes, 4, 1000), 0u);
    EXPECT_EQ(Transactions(), (Lines{OnBoard("write", "21000010 01 02 03 04"), OnBoard("read", "00340000 4")}));
}

TEST_P(CobaltBoard, NestedBurstUsersWriteTheRegisterOnTheFirstEnableAndTheLastDisable)
{
    PlugOpened();
    // The user count runs 1, 2, 1, 0, so only the first and fourth calls write. The fifth, a
    // disable with no user left, returns 0 and writes nothing.
    for (const bool enable : {true, true, false, false, false}) EXPECT_EQ(dll_->SetBurstMode(enable), 0u);
    EXPECT_EQ(Transactions(), (Lines{OnBoard("write", "00040c00 04"), OnBoard("write", "00040c00 00")}));
}

TEST_P(CobaltBoard, AFailedBurstWriteIsTriedAgainByTheNextCall)
{
    PlugOpened();
    board_->add_i2c_fault(sim::i2c_fault::kth_transaction(1));
    EXPECT_NE(dll_->SetBurstMode(true), 0u);
    // The failed enable took its count back: this enable is the first again.
    EXPECT_EQ(dll_->SetBurstMode(true), 0u);
    // A single disable writes 00, which shows that only the successful enable was counted. Had the
    // failed one stayed in the count, this call would have written nothing.
    EXPECT_EQ(dll_->SetBurstMode(false), 0u);
    EXPECT_EQ(Transactions(), (Lines{OnBoard("write", "00040c00 04"), OnBoard("write", "00040c00 04"),
                                     OnBoard("write", "00040c00 00")}));
}

TEST(BoardWithoutLibrary, MissingEntriesGiveTheirCodes)
{
    // No client library can be loaded from this folder, so each call must report the missing entry
    // by its code instead of calling through it. Open has a code of its own; the transfers and the
    // burst call share another.
    CDLLCALL board(0, "/nowhere", kVkr210Board);
    std::uint8_t byte = 0;
    EXPECT_EQ(board.Open(false, 0, 0x10000, 6), CDLLCALL::kMissingOpen);
    EXPECT_FALSE(board.CheckBoard());
    EXPECT_EQ(board.I2cWrite(16, 0x40000, &byte, 1), CDLLCALL::kMissingEntry);
    EXPECT_EQ(board.I2cRead(16, 0x40000, &byte, 1, 1000), CDLLCALL::kMissingEntry);
    EXPECT_EQ(board.SetBurstMode(true), CDLLCALL::kMissingEntry);
    EXPECT_FALSE(board.CheckBoardOpen());
}

TEST(BoardAddresses, SensorAddressesAreSlavesOrChannelWindows)
{
    struct Case
    {
        std::uint32_t address;
        bool sensorSlave;
        bool sensor;
    };
    // The rows probe the edges of the four channel windows: 0x24000000 is still inside, while
    // 0x20000000 and 0x25000000 are outside. 0x22340000 counts as a sensor slave although it
    // carries a channel prefix.
    const Case cases[] = {
        {0x340000, true, true},     {0x200000, true, true},     {0xBE1234, true, true},
        {0x10204, false, false},    {0x210000, false, false},   {0x21000010, false, true},
        {0x24000000, false, true},  {0x25000000, false, false}, {0x20000000, false, false},
        {0x28000000, false, false}, {0x22340000, true, true},
    };
    // Classifying an address needs no library and no open board. The slave check is static, while
    // the window check depends on the board's configuration.
    const CDLLCALL board(0, "/nowhere", kVkr210Board);
    for (const Case& c : cases) {
        EXPECT_EQ(CDLLCALL::IsSensorSlaveAddress(c.address), c.sensorSlave) << std::hex << c.address;
        EXPECT_EQ(board.IsSensorAddress(c.address), c.sensor) << std::hex << c.address;
    }
    // The VKR610's channels 4 and 5 have windows too.
    const CDLLCALL sixChannels(0, "/nowhere", kVkr610Board);
    // 0x25000000 is refused with the VKR210 configuration above and accepted here, so the upper
    // bound follows the configured channels; 0x27000000 is the first address past the last window.
    for (const auto& [address, sensor] : {std::pair{0x25000000u, true}, {0x26000010u, true}, {0x27000000u, false}}) {
        EXPECT_EQ(sixChannels.IsSensorAddress(address), sensor) << std::hex << address;
    }
}

}  // namespace
}  // namespace vkr_test
