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
        EXPECT_NE(frame, nullptr);
        if (frame != nullptr) oniFrameRelease(frame);
        oniStreamStop(stream);
    }
    done = true;
    reader.join();
    EXPECT_EQ(failedReads, 0);
}

// Boards come and go while the application opens and closes one: every open
// either gives a device or fails, and nothing hangs.
TEST_F(OniLynxTest, PlugAndUnplugRacingDeviceOpen)
{
    const std::string path = Plug();
    ASSERT_NO_FATAL_FAILURE(StartOpenNI());
    ASSERT_NO_FATAL_FAILURE(ListenForDevices());
    std::atomic<bool> done{false};
    std::thread plugger([&] {
        auto& bus = tq::usb::sim_bus::instance();
        for (int i = 0; i < 10; ++i) {
            bus.unplug(path);
            bus.plug(boards.front());
        }
        done = true;
    });
    while (!done) {
        OniDeviceHandle opened = nullptr;
        if (oniDeviceOpen(path.c_str(), &opened) == ONI_STATUS_OK) oniDeviceClose(opened);
    }
    plugger.join();
    // Every event reached OpenNI2 before it shuts down.
    EXPECT_TRUE(WaitForEvent(disconnected, 10));
    EXPECT_TRUE(WaitForEvent(connected, 10));
}

}  // namespace
