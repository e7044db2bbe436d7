#include <gtest/gtest.h>

#include <thread>

#include "kite1usb/BoardModule.h"
#include "kite1usb/DialogInput.h"

namespace {

// The grabber sets the capturing flag and reads the monitor mode while the
// macro thread reads the flag and sets the mode; no transfer is made.
TEST(DialogInputThreads, CapturingFlagAndMonitorModeAreSharedSafely)
{
    CBoardModule board;
    CDialogInput dialog(nullptr, nullptr, &board, nullptr, nullptr, nullptr, nullptr);
    dialog.SetMonitorControlMode(2);
    std::thread grabber([&] {
        for (int i = 0; i < 20000; ++i) {
            dialog.SetCapturing(static_cast<std::uint8_t>(i & 1));
            EXPECT_LE(dialog.GetMonitorMode(), 2u);
        }
        dialog.SetCapturing(1);
    });
    for (int i = 0; i < 20000; ++i) {
        dialog.SetMonitorMode(static_cast<std::uint32_t>(i % 3));
        EXPECT_LE(dialog.GetUsbMonitorState(), 1);
    }
    grabber.join();
    EXPECT_EQ(dialog.GetCapturing(), 1);
}

}  // namespace
