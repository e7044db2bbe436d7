#include "oni_lynx_fixture.h"

#include <atomic>
#include <thread>

namespace {

using oniutil_testing::StartOpenNI;
using lynx_oni_testing::OniLynxTest;

// Not under tsan: OpenNI2 reads its own device list in oniDeviceOpen while
// its connect callback changes it, without a common lock.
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
    // Every event reached OpenNI2 before it shuts down: oniShutdown holds
    // OpenNI2's lock while it tears the drivers down, and a device callback
    // that arrives then hangs OpenNI2's own teardown, whatever the driver does.
    EXPECT_TRUE(WaitForEvent(disconnected, 10));
    EXPECT_TRUE(WaitForEvent(connected, 10));
}

}  // namespace
