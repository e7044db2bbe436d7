// The board rules of CDLLCALL as the board sees them: architecture, FPGA
// version, burst mode and byte-wise sensor access.
#include <gtest/gtest.h>

#include <algorithm>

#include "access_rig.h"
#include "board/CDLLCALL.h"
#include "board_fixture.h"
#include "config/Vkr210Board.h"
#include "config/Vkr610Board.h"
#include "tq/usb/sim_bus.h"

namespace vkr_test {
namespace {

using Lines = std::vector<std::string>;
constexpr const char* kMask = "TarnVkr210DllCall";

struct OpenCase
{
    const char* name;
    bool garnet;
    std::uint16_t fpgaVersion;
    std::uint32_t architecture;
    bool burst;
    bool writeReadRead;
    Lines messages;
};

class OpenTest : public BoardTest, public ::testing::WithParamInterface<OpenCase>
{
};

TEST_P(OpenTest, LearnsArchitectureVersionAndBurst)
{
    const OpenCase& c = GetParam();
    sim::vkr_board_options options = Garnet(c.fpgaVersion);
    options.garnet = c.garnet;
    Plug(options);
    ASSERT_EQ(dll_->Open(false, 0, 0x10000, 6), 0u);
    EXPECT_EQ(dll_->OpenState(), 1);
    EXPECT_TRUE(dll_->CheckBoard());
    EXPECT_EQ(dll_->Architecture(), c.architecture);
    EXPECT_EQ(dll_->FpgaVersion(), c.fpgaVersion);
    EXPECT_EQ(dll_->BurstRead(), c.burst);
    EXPECT_EQ(dll_->BurstWrite(), c.burst);
    EXPECT_EQ(dll_->WriteReadReadDisabled(), !c.writeReadRead);
    EXPECT_EQ(log_.MessagesOf(kMask), c.messages);
    const std::string versionRegister = c.garnet ? "00010208" : "00040f00";
    EXPECT_EQ(Transactions(), (Lines{"read 10 00010204 2", "read 10 " + versionRegister + " 2"}));
}

INSTANTIATE_TEST_SUITE_P(
    Boards, OpenTest,
    ::testing::Values(OpenCase{"Cobalt", false, 0x0102, 0xFFFF, true, false,
                               {"Architecture: Cobalt[0xFFFF]", "FPGA ver. 0x102",
                                "Burst read [1], Burst write [1], Disable WRR [1]"}},
                      OpenCase{"Garnet", true, 0x0102, 0x300, false, true,
                               {"Architecture: Garnet[0x300]", "FPGA ver. 0x102",
                                "Burst read [0], Burst write [0], Disable WRR [0]"}},
                      OpenCase{"GarnetVersionFFFF", true, 0xFFFF, 0x300, true, true,
                               {"Architecture: Garnet[0x300]", "FPGA ver. 0xFFFF",
                                "Burst read [1], Burst write [1], Disable WRR [0]"}}),
    [](const auto& info) { return info.param.name; });

TEST_F(BoardTest, AnUnknownArchitectureIsCobalt)
{
    Plug();
    board_->set_register_value(CDLLCALL::kArchitectureRegister, 0x1234, 2);
    ASSERT_EQ(dll_->Open(false, 0, 0x10000, 6), 0u);
    EXPECT_EQ(dll_->Architecture(), 0xFFFFu);
    EXPECT_EQ(log_.MessagesOf(kMask).front(), "Architecture: Cobalt[0x1234] (Unknown)");
}

TEST_F(BoardTest, AnUnreadableBoardIsCobaltWithVersionZero)
{
    Plug();
    board_->add_i2c_fault(sim::i2c_fault::to_slave(16, sim::i2c_fault::direction::reads));
    ASSERT_EQ(dll_->Open(false, 0, 0x10000, 6), 0u);
    EXPECT_EQ(dll_->Architecture(), 0xFFFFu);
    EXPECT_EQ(dll_->FpgaVersion(), 0u);
    EXPECT_TRUE(dll_->BurstRead());
    EXPECT_TRUE(dll_->WriteReadReadDisabled());
    EXPECT_EQ(log_.MessagesOf(kMask), (Lines{"Architecture: Cobalt (Couldn't read)", "FPGA ver. 0x0",
                                             "Burst read [1], Burst write [1], Disable WRR [1]"}));
    EXPECT_NE(ClientLog().find("[ERR] USB Read Err"), std::string::npos);
}

// On either board, through the board's own slave.
class CobaltBoard : public BoardSuite
{
};

INSTANTIATE_TEST_SUITE_P(Boards, CobaltBoard, ::testing::ValuesIn(kBoards), BoardName);

TEST_P(CobaltBoard, OpenKeepsAnOpenBoardUnlessAskedToReopen)
{
    PlugOpened();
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
    ASSERT_EQ(dll_->I2cRead(16, 0x10204, bytes, 4, 1000), 0u);
    EXPECT_EQ(Transactions(), (Lines{"read 10 00010204 4"}));
}

TEST_F(BoardTest, GarnetWritesChannelRegistersByteByByte)
{
    PlugOpened(Garnet());
    const std::uint8_t bytes[3] = {0xA1, 0xB2, 0xC3};
    EXPECT_EQ(dll_->I2cWrite(16, 0x21000010, bytes, 3), 0u);
    EXPECT_EQ(Transactions(), (Lines{"write 10 21000010 a1", "write 10 21000011 b2", "write 10 21000012 c3"}));
}

TEST_F(BoardTest, AFailingByteEndsTheByteWiseTransfer)
{
    PlugOpened(Garnet());
    board_->add_i2c_fault(sim::i2c_fault::to_range(16, 0x340001, 0x340001, sim::i2c_fault::direction::writes));
    ClearJournal();
    const std::uint8_t bytes[3] = {1, 2, 3};
    EXPECT_NE(dll_->I2cWrite(16, 0x340000, bytes, 3), 0u);
    EXPECT_EQ(Transactions(), (Lines{"write 10 00340000 01", "write 10 00340001 02"}));
}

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
    EXPECT_EQ(dll_->SetBurstMode(false), 0u);
    EXPECT_EQ(Transactions(), (Lines{OnBoard("write", "00040c00 04"), OnBoard("write", "00040c00 04"),
                                     OnBoard("write", "00040c00 00")}));
}

TEST(BoardWithoutLibrary, MissingEntriesGiveTheirCodes)
{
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
    const Case cases[] = {
        {0x340000, true, true},     {0x200000, true, true},     {0xBE1234, true, true},
        {0x10204, false, false},    {0x210000, false, false},   {0x21000010, false, true},
        {0x24000000, false, true},  {0x25000000, false, false}, {0x20000000, false, false},
        {0x28000000, false, false}, {0x22340000, true, true},
    };
    const CDLLCALL board(0, "/nowhere", kVkr210Board);
    for (const Case& c : cases) {
        EXPECT_EQ(CDLLCALL::IsSensorSlaveAddress(c.address), c.sensorSlave) << std::hex << c.address;
        EXPECT_EQ(board.IsSensorAddress(c.address), c.sensor) << std::hex << c.address;
    }
    // The VKR610's channels 4 and 5 have windows too.
    const CDLLCALL sixChannels(0, "/nowhere", kVkr610Board);
    for (const auto& [address, sensor] : {std::pair{0x25000000u, true}, {0x26000010u, true}, {0x27000000u, false}}) {
        EXPECT_EQ(sixChannels.IsSensorAddress(address), sensor) << std::hex << address;
    }
}

// The VKR610 is always Cobalt: its architecture is never read, its FPGA
// version comes from its own register through its own slave, and it bursts.
TEST(BoardVkr610, OpenTakesCobaltWithoutReadingTheArchitecture)
{
    sim::vkr_board_options options;
    options.fpga_version = 0x0610;
    AccessRig rig(options, kVkr610Board);
    EXPECT_EQ(rig.Log().MessagesOf("TarnVkr610DllCall"),
              (Lines{"Architecture: Cobalt[0xFFFF]", "FPGA ver. 0x610",
                     "Burst read [1], Burst write [1], Disable WRR [1]"}));
    const CDLLCALL& board = *rig.Access().GetBoard();
    EXPECT_EQ(board.Architecture(), 0xFFFFu);
    EXPECT_EQ(board.FpgaVersion(), 0x0610);
    Lines reads;
    for (const auto& entry :
         tq::usb::sim_bus::instance().journal().of_kind(tq::usb::journal_kind::i2c, rig.BoardPath())) {
        if (entry.i2c_read) reads.push_back(std::to_string(entry.slave) + " " + std::to_string(entry.address));
    }
    EXPECT_EQ(std::count(reads.begin(), reads.end(), "30 " + std::to_string(0x83FF0000u)), 1);
    EXPECT_EQ(std::count_if(reads.begin(), reads.end(),
                            [](const std::string& read) { return read.ends_with(" " + std::to_string(0x10204)); }),
              0);
}

}  // namespace
}  // namespace vkr_test
