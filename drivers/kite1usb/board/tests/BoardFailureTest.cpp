/*
 * Runs the board module against simulated KITE boards whose chosen requests fail, and checks what
 * is left afterwards: the return value, the log messages, the records the board took and the
 * selected FPGA address. The fixture opens the module's log mask so that messages of all
 * severities can be compared. FailRequests picks the failing record by its place in the order of
 * sending.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BoardFixture.h"
#include "oniutil_testing/capture_log_writer.h"

namespace {

using kite_board_testing::PluggedBoard;
using kite_testing::Record;
namespace kind = sim::kite_kind;

struct KiteBoardFailures : ::testing::Test
{
    KiteBoardFailures() { xnLogSetMaskMinSeverity("KiteBoardModule", XN_LOG_VERBOSE); }
    // The simulated bus is one instance for the whole process, so a fault left set would also hit
    // later tests.
    ~KiteBoardFailures() override { tq::usb::sim_bus::instance().faults().clear(); }

    oniutil::testing::CaptureLogWriter log;
};

TEST_F(KiteBoardFailures, CropLogsTheFailedRecordAndKeepsItsValues)
{
    PluggedBoard plugged(kind::kite2);
    plugged.kite.FailRequests(0xF5, 3, 2);  // the second record fails
    EXPECT_FALSE(plugged.board.FPGACmdCrop(8, 0, 23, 9, 0, 10));
    plugged.kite.FailRequests(0xF5, 3, 1);  // the first record fails
    EXPECT_FALSE(plugged.board.FPGACmdCropB(8, 0, 23, 9));
    EXPECT_EQ(log.MessagesOf("KiteBoardModule"),
              (std::vector<std::string>{"CBoardModule::FPGACmdCrop() : End crop position write error.",
                                        "CBoardModule::FPGACmdCropB() : Start crop position write error."}));
    // 0xFFFF is none of the six arguments, so the failed call has not stored its new value here.
    EXPECT_EQ(plugged.board.GetCropValue(2), 0xFFFF);
    EXPECT_EQ(plugged.board.GetCropValue(5), 0);
}

TEST_F(KiteBoardFailures, SdramResetNamesItsStep)
{
    PluggedBoard plugged(kind::kite1);
    plugged.kite.FailRequests(0xF5, 3, 2);  // the second record fails
    EXPECT_FALSE(plugged.board.FPGACmdSDRAMReset());
    EXPECT_EQ(log.MessagesOf("KiteBoardModule"),
              std::vector<std::string>{"CBoardModule::FPGACmdSDRAMReset() : set(0) error."});
}

TEST_F(KiteBoardFailures, BroadcastStopsAtTheFailedChannel)
{
    PluggedBoard plugged(kind::kite2);
    ASSERT_TRUE(plugged.board.SetChannel(255));
    plugged.kite.FailRequests(0xF5, 3, 4);  // the record of channel 2 fails
    EXPECT_FALSE(plugged.board.FPGACmdSendAll(0x64, 1, 1, 0, 0, nullptr));
    EXPECT_EQ(plugged.kite.board->records(),
              (std::vector<sim::kite_record>{Record(0x38, 0), Record(0x64, 1, 1), Record(0x38, 1)}));
    // A failed broadcast leaves the address where it stopped and does not return to the earlier
    // one.
    EXPECT_EQ(plugged.kite.board->fpga_address(), 1);
}

TEST_F(KiteBoardFailures, BoardWithoutTransportPathFailsEveryRequest)
{
    CBoardModule board;
    EXPECT_FALSE(board.FPGACmdSend(0x64, 1, 1, 0, 0, nullptr));
    EXPECT_EQ(board.FPGACmdGetBoardType(), 255u);
    // The read returns the value itself, so its failure comes as an exception.
    EXPECT_THROW(board.I2CRead16(0xA2, 0x3F80), EUSBModuleException);
    EXPECT_FALSE(board.ReadKITEAdjustData());
}

}  // namespace
