#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "LynxSimTest.h"
#include "lynx/LynxDriver.h"
#include "oniutil_testing/fake_driver_services.h"
#include "vocabulary/capture_ids.h"

namespace {

using lynx_testing::LynxSimTest;
using lynx_testing::PluggedLynx;

using LynxDriverObject = LynxSimTest;

// OpenNI2's device table normally stops such a URI first; the driver itself
// refuses it with its message.
TEST_F(LynxDriverObject, AnUnknownUriGivesNullAndItsMessage)
{
    oniutil::testing::FakeDriverServices services;
    LynxDriver driver(services.Raw());
    const std::string uri = "\\\\?\\usb#vid_7e2b&pid_0cd4#nothing";
    EXPECT_EQ(driver.deviceOpen(uri.c_str(), nullptr), nullptr);
    EXPECT_EQ(services.ErrorLog(), "LYNXDriver: Looking for '" + uri + "'\n");
}

void IgnoreDevice(const OniDeviceInfo*, void*) {}

// A closed device stays only while OpenNI2 holds its stream, which it may
// still stop and destroy; open and close cycles of every kind leave at most
// that one.
TEST_F(LynxDriverObject, ClosedDevicesStayOnlyForTheStreamsStillHeld)
{
    const PluggedLynx board;
    oniutil::testing::FakeDriverServices services;
    LynxDriver driver(services.Raw());
    ASSERT_EQ(driver.initialize(&IgnoreDevice, &IgnoreDevice, nullptr, nullptr), ONI_STATUS_OK);
    for (int cycle = 0; cycle < 200; ++cycle) {
        SCOPED_TRACE(cycle);
        oni::driver::DeviceBase* device = driver.deviceOpen(board.path.c_str(), nullptr);
        ASSERT_NE(device, nullptr);
        oni::driver::StreamBase* stream = cycle % 3 == 0 ? nullptr : device->createStream(ONI_SENSOR_COLOR);
        if (cycle % 3 == 1) device->destroyStream(stream);
        driver.deviceClose(device);
        if (cycle % 3 == 2) {
            EXPECT_EQ(driver.KeptDeviceCount(), 1u);
            device->destroyStream(stream);
        } else {
            EXPECT_EQ(driver.KeptDeviceCount(), 0u);
        }
    }
    driver.shutdown();
}

// A stream the application keeps past its device's close answers its calls
// with errors and touches nothing the close freed. Run in a child, where a
// use of freed memory shows as a crash.
TEST_F(LynxDriverObject, AStreamKeptPastItsDeviceCloseRefusesItsCalls)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const PluggedLynx board;
    EXPECT_EXIT(
        {
            oniutil::testing::FakeDriverServices services;
            LynxDriver driver(services.Raw());
            if (driver.initialize(&IgnoreDevice, &IgnoreDevice, nullptr, nullptr) != ONI_STATUS_OK) std::_Exit(3);
            oni::driver::DeviceBase* device = driver.deviceOpen(board.path.c_str(), nullptr);
            if (device == nullptr) std::_Exit(4);
            oni::driver::StreamBase* stream = device->createStream(ONI_SENSOR_COLOR);
            if (stream == nullptr) std::_Exit(5);
            driver.deviceClose(device);
            std::int32_t gain = 1;
            int size = sizeof gain;
            OniVideoMode mode{};
            int modeSize = sizeof mode;
            const bool refused = stream->getRequiredFrameSize() == 0 && stream->start() != ONI_STATUS_OK &&
                                 stream->setProperty(STREAM_PROPERTY_GAIN, &gain, size) != ONI_STATUS_OK &&
                                 stream->getProperty(STREAM_PROPERTY_GAIN, &gain, &size) != ONI_STATUS_OK &&
                                 stream->getProperty(ONI_STREAM_PROPERTY_VIDEO_MODE, &mode, &modeSize) != ONI_STATUS_OK;
            stream->stop();
            device->destroyStream(stream);
            driver.shutdown();
            std::_Exit(refused ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
