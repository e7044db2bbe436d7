#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "BoardFixture.h"

namespace {

using kite_board_testing::PluggedBoard;
namespace kind = sim::kite_kind;

// A second thread sends capture control while a KITE2 broadcast and
// serial-bridge bursts run: each record reaches the FPGA its sequence
// selected, and no record lands between a selection and its record.
TEST(KiteBoardConcurrency, CaptureControlNeverLandsInsideASelectSequence)
{
    PluggedBoard plugged(kind::kite2);
    auto& board = plugged.board;
    ASSERT_TRUE(board.SetChannel(255));
    plugged.kite.board->clear_events();
    std::atomic<bool> done{false};
    std::thread capture([&] {
        while (!done) {
            EXPECT_TRUE(board.FPGACmdCaptureControl(0x20));
            EXPECT_TRUE(board.FPGACmdCaptureControl(0x21));
        }
    });
    const std::uint8_t burst[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    for (int i = 0; i < 50; ++i) {
        EXPECT_TRUE(board.FPGACmdSendAll(0x64, 1, 1, 0, 0, nullptr));
        EXPECT_TRUE(board.FPGACmdOC_I2CWriteBurst(0x34, burst, sizeof burst));
    }
    done = true;
    capture.join();

    std::size_t captures = 0;
    const auto events = plugged.kite.board->events();
    for (std::size_t i = 0; i < events.size(); ++i) {
        const auto& e = events[i];
        if (e.what != sim::kite_fpga_event::kind::record) continue;
        switch (e.record.command) {
            case 0x64:  // right after the selection of its channel
                ASSERT_GT(i, 0u);
                EXPECT_EQ(events[i - 1].record.command, 0x38) << i;
                EXPECT_EQ(events[i - 1].record.p[0], e.fpga_address) << i;
                break;
            case 0x66:
                EXPECT_EQ(e.fpga_address, 0x11) << i;
                break;
            case 0x86:  // on channel 1
                EXPECT_EQ(e.fpga_address, 0) << i;
                ++captures;
                break;
            default:
                break;
        }
    }
    EXPECT_GT(captures, 0u);
}

}  // namespace
