#include <string>
#include <vector>

#include "LynxSimTest.h"
#include "lynx/LynxDriver.h"
#include "oniutil_testing/fake_driver_services.h"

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

}  // namespace
