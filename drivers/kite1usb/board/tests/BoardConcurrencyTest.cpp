#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "BoardFixture.h"

namespace {

using kite_board_testing::PluggedBoard;
namespace kind = sim::kite_kind;

// A second thread sends capture control while a KITE2 broadcast and
// serial-bridge bursts run: no record lands between a selection and its
// record, so each reaches the FPGA its own sequence selected.
TEST(KiteBoardConcurrency, CaptureControlNeverLandsInsideASelectSequence)
{
    PluggedBoard plugged(kind::kite2);
    auto& board = plugged.board;
    ASSERT_TRUE(board.SetChannel(255));
    plugged.kite.board->clear_events();
    std::atomic<bool> done{false};
    std::atomic<int> capturePairs{0};
    std::thread capture([&] {
        while (!done) {
            EXPECT_TRUE(board.FPGACmdCaptureControl(0x20));
            EXPECT_TRUE(board.FPGACmdCaptureControl(0x21));
            ++capturePairs;
        }
    });
    const std::uint8_t burst[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    // Both threads keep going until each has sent a good share.
    for (int i = 0; i < 50 || capturePairs < 50; ++i) {
        EXPECT_TRUE(board.FPGACmdSendAll(0x64, 1, 1, 0, 0, nullptr));
        EXPECT_TRUE(board.FPGACmdOC_I2CWriteBurst(0x34, burst, sizeof burst));
    }
    done = true;
    capture.join();

    std::size_t broadcastRecords = 0;
    std::size_t captures = 0;
    for (const auto& e : plugged.kite.board->events()) {
        if (e.what != sim::kite_fpga_event::kind::record) continue;
        switch (e.record.command) {
            case 0x64:  // the broadcast's channels in order, whatever ran between
                EXPECT_EQ(e.fpga_address, broadcastRecords % 4) << broadcastRecords;
                ++broadcastRecords;
                break;
            case 0x66:
                EXPECT_EQ(e.fpga_address, 0x11);
                break;
            case 0x86:  // on channel 1
                EXPECT_EQ(e.fpga_address, 0);
                ++captures;
                break;
            default:
                break;
        }
    }
    EXPECT_GE(broadcastRecords, 200u);
    EXPECT_GT(captures, 0u);
}

}  // namespace
