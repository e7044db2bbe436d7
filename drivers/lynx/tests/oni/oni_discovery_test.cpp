/*
 * Checks how boards are found, announced, opened and shared through OpenNI2. Boards plugged before
 * the start are looked up in the device list, while those plugged later must also arrive through
 * the callbacks the fixture records. The path returned by the simulated bus serves as the device
 * URI, which ties a plugged board to its listing, its events and its open handle.
 */
#include "oni_lynx_fixture.h"

#include <algorithm>

namespace {

using oniutil_testing::DeviceList;
using oniutil_testing::StartOpenNI;
using lynx_oni_testing::OniLynxTest;
using lynx_oni_testing::FirmwareMode;

TEST_F(OniLynxTest, BoardsPresentAtStartAreListedWithTheirNames)
{
    const std::string lynx100 = Plug(FirmwareMode(sim::lynx100_model));
    const std::string lynx301 = Plug(FirmwareMode(sim::lynx301_model));
    ASSERT_NO_FATAL_FAILURE(StartOpenNI());
    std::vector<std::string> listed;
    for (const OniDeviceInfo& info : DeviceList()) {
        EXPECT_STREQ(info.vendor, "Quil Corporation");
        listed.push_back(std::string(info.name) + " " + info.uri);
    }
    // The test does not rely on the listing order. After sorting, LYNX100 comes before LYNX301
    // whatever the paths are.
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, (std::vector<std::string>{"LYNX100 " + lynx100, "LYNX301 " + lynx301}));
}

TEST_F(OniLynxTest, PlugAndUnplugReachTheDeviceCallbacks)
{
    ASSERT_NO_FATAL_FAILURE(StartOpenNI());
    // Listening has to start before the plug, or the connect event would not be recorded and the
    // wait would time out.
    ASSERT_NO_FATAL_FAILURE(ListenForDevices());
    const std::string path = Plug();
    ASSERT_TRUE(WaitForEvent(connected, 1));
    EXPECT_EQ(connected.front(), path);
    EXPECT_EQ(DeviceList().size(), 1u);
    tq::usb::sim_bus::instance().unplug(path);
    ASSERT_TRUE(WaitForEvent(disconnected, 1));
    EXPECT_EQ(disconnected.front(), path);
    EXPECT_TRUE(DeviceList().empty());
}

// The LYNX100 is looked for first, so a LYNX301 whose serial spells the
// LYNX100's ids shows whose ids count: it is announced once, as a LYNX301,
// whether present at start or plugged later.
TEST_F(OniLynxTest, EachBoardIsAnnouncedUnderItsOwnModel)
{
    auto options = FirmwareMode(sim::lynx301_model);
    options.serial = "vid_7e2b&pid_0b90";
    const std::string present = Plug(options);
    ASSERT_NO_FATAL_FAILURE(StartOpenNI());
    ASSERT_NO_FATAL_FAILURE(ListenForDevices());
    options.serial = "VID_7E2B&PID_0B90_2";
    const std::string arrived = Plug(options);
    ASSERT_TRUE(WaitForEvent(connected, 1));
    std::vector<std::string> listed;
    for (const OniDeviceInfo& info : DeviceList()) {
        // Product id 3284 is 0x0CD4. A board mistaken for the LYNX100 would show 0x0B90, which is
        // 2960.
        listed.push_back(std::string(info.name) + " " + std::to_string(info.usbProductId) + " " + info.uri);
    }
    std::sort(listed.begin(), listed.end());
    std::vector<std::string> expected{"LYNX301 3284 " + present, "LYNX301 3284 " + arrived};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(listed, expected);
    // The callbacks append under this lock. Comparing the whole vector also catches a second event
    // for the same board, or an event for the one present at start.
    std::lock_guard hold(eventLock);
    EXPECT_EQ(connected, std::vector<std::string>{arrived});
}

// OpenNI2 refuses a URI it was never told of before the driver sees it.
TEST_F(OniLynxTest, AnUnknownUriOpensNothing)
{
    Plug();
    ASSERT_NO_FATAL_FAILURE(StartOpenNI());
    const std::string uri = "\\\\?\\usb#vid_7e2b&pid_0cd4#nothing";
    EXPECT_NE(oniDeviceOpen(uri.c_str(), &device), ONI_STATUS_OK);
    // A handle left here would be closed by the fixture's destructor, so a failed open has to
    // leave it null.
    EXPECT_EQ(device, nullptr);

}

// Two opens share the driver's one device: closing one leaves the other
// working.
TEST_F(OniLynxTest, TwoOpensOfOneUriShareTheDevice)
{
    ASSERT_NO_FATAL_FAILURE(OpenOne());
    OniDeviceHandle second = nullptr;
    ASSERT_EQ(oniDeviceOpen(DeviceList().front().uri, &second), ONI_STATUS_OK);
    oniDeviceClose(second);
    // Reading a property through the first handle shows that it still works after the second was
    // closed.
    int registration = -1;
    int size = sizeof registration;
    EXPECT_EQ(oniDeviceGetProperty(device, ONI_DEVICE_PROPERTY_IMAGE_REGISTRATION, &registration, &size),
              ONI_STATUS_OK);
}

TEST_F(OniLynxTest, ShutdownWithAnOpenDevice)
{
    ASSERT_NO_FATAL_FAILURE(OpenOne());
    ASSERT_NO_FATAL_FAILURE(CreateStream());
    ASSERT_EQ(oniStreamStart(stream), ONI_STATUS_OK);
    oniShutdown();
    // The shutdown ran with the stream and device still open. Clearing the members keeps the
    // fixture's destructor from passing these handles to OpenNI2 again.
    stream = nullptr;
    device = nullptr;
}

}  // namespace
