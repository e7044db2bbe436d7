#include <vector>

#include "LynxSimTest.h"

namespace {

using lynx_testing::FirmwareMode;
using lynx_testing::LynxSimTest;
using lynx_testing::PluggedLynx;

using LynxUsbFrameRead = LynxSimTest;

// 8 x 4 samples of 16 bits: one 1024-byte transfer a frame.
sim::lynx_board_options SmallFrames()
{
    auto options = FirmwareMode();
    options.width = 8;
    options.height = 4;
    options.frame_period = 0;
    return options;
}

// Frame reads hold a reference of their own and take the pieces asked for;
// a piece that moves fewer bytes than asked fails the read.
TEST_F(LynxUsbFrameRead, WholeReadsSucceedAndShortOnesFail)
{
    PluggedLynx lynx(SmallFrames());
    auto usb = lynx.Module();
    ASSERT_TRUE(usb->FpgaWrite(sim::lynx301_model.preview_register, sim::lynx_preview_on));
    ASSERT_TRUE(usb->AddOpenRef());
    std::vector<std::uint8_t> frame(1024);
    ASSERT_TRUE(usb->BulkReadNoneOpen(lynx::kFrameInPipe, frame.data(), 512));
    EXPECT_EQ(frame[0], 64);  // FrameSize
    EXPECT_EQ(std::vector<std::uint8_t>(frame.begin() + 12, frame.begin() + 16),
              (std::vector<std::uint8_t>{'L', 'Y', 'N', 'X'}));
    ASSERT_TRUE(usb->BulkReadNoneOpen(lynx::kFrameInPipe, frame.data(), 512));
    EXPECT_EQ(frame[0], 0x00);  // sample (0, 0) of frame 0
    EXPECT_EQ(frame[2], 0x01);

    lynx.board->truncate_frame(600);
    EXPECT_FALSE(usb->BulkReadNoneOpen(lynx::kFrameInPipe, frame.data(), 1024));
    EXPECT_TRUE(usb->BulkReadNoneOpen(lynx::kFrameInPipe, frame.data(), 1024));
    usb->ReleaseOpenRef();
    EXPECT_FALSE(usb->IsOpen());
}

}  // namespace
