/*
 * Starts and stops a stream five times while a second thread keeps reading sensor registers
 * through the same device, and expects the starts, frames and reads to succeed.
 */
#include "oni_lynx_fixture.h"

#include <atomic>
#include <thread>

namespace {

using lynx_oni_testing::FirmwareMode;
using lynx_oni_testing::OniLynxTest;

// Register reads from a second thread while the stream starts and stops.
TEST_F(OniLynxTest, StartStopLoopsWithRegisterCommandsFromAnotherThread)
{
    auto options = FirmwareMode();
    options.frame_period = 0;
    ASSERT_NO_FATAL_FAILURE(OpenOne(options));
    ASSERT_NO_FATAL_FAILURE(CreateStream());
    std::atomic<bool> done{false};
    std::atomic<int> failedReads{0};
    std::thread reader([&] {
        while (!done) {
            RegisterReadParam param{};
            param.slaveAddr = 0x1A;
            param.num = 4;
            if (oniDeviceInvoke(device, REGISTER_READ, &param, sizeof param) != ONI_STATUS_OK) ++failedReads;
        }
    });
    for (int loop = 0; loop < 5; ++loop) {
        EXPECT_EQ(oniStreamStart(stream), ONI_STATUS_OK);
        OniFrame* frame = ReadFrame();
        // An ASSERT would return with the reader still joinable, and destroying a joinable
        // std::thread ends the program.
        EXPECT_NE(frame, nullptr);
        if (frame != nullptr) oniFrameRelease(frame);
        oniStreamStop(stream);
    }
    done = true;
    // The reader must finish before the fixture closes the device it uses.
    reader.join();
    EXPECT_EQ(failedReads, 0);
}

}  // namespace
