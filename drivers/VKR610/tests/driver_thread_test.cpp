// Boards coming and going on the USB event thread while OpenNI2's threads
// open and close devices: the driver's maps stay whole.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "driver_rig.h"

namespace vkr610_test {
namespace {

TEST(Vkr610DriverThreads, opens_and_closes_run_beside_arrivals_and_removals)
{
    DriverRig rig;
    const std::string steady = rig.Plug();
    ASSERT_EQ(rig.Initialize(), ONI_STATUS_OK);

    std::atomic<bool> done = false;
    std::atomic<int> opened = 0;
    std::thread plugging([&] {
        for (int round = 0; round < 4; ++round) {
            const std::string coming = rig.Plug();
            rig.Reported().WaitConnected(coming, 1);
            // The board leaves only once the steady one was opened beside it:
            // on a loaded machine this thread could otherwise run all its
            // rounds before the other thread opens anything. Bounded, so that
            // a driver whose opens fail ends the test instead of hanging it.
            const int before = opened;
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (opened == before && std::chrono::steady_clock::now() < until) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            rig.Unplug(coming);
        }
        done = true;
    });
    while (!done) {
        auto* device = rig.Driver().deviceOpen(steady.c_str(), nullptr);
        if (device != nullptr) {
            ++opened;
            rig.Driver().deviceClose(device);
        }
    }
    plugging.join();
    EXPECT_GE(opened, 4);
    EXPECT_NE(rig.Driver().deviceOpen(steady.c_str(), nullptr), nullptr);
}

TEST(Vkr610DriverThreads, shutdown_while_boards_come_and_go)
{
    DriverRig rig;
    ASSERT_EQ(rig.Initialize(), ONI_STATUS_OK);
    std::thread plugging([&] {
        for (int round = 0; round < 3; ++round) rig.Unplug(rig.Plug());
    });
    rig.Driver().shutdown();
    plugging.join();
    ASSERT_EQ(rig.Initialize(), ONI_STATUS_OK);
}

}  // namespace
}  // namespace vkr610_test
