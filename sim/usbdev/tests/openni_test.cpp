#include <gtest/gtest.h>

#include <strings.h>

// Before OpenNI2's headers, whose TRUE and FALSE macros would break the
// platform layer's constants of those names.
#include "sim/kite_board.h"
#include "usbdev_fixture.h"

#include <OniCAPI.h>
#include "oniutil_testing/openni_session.h"

// The capture drivers through the real OpenNI2 and the real libusb road.
namespace sim {
namespace {

using testing::testbed;

// The KITE driver opens its WinUSB file for each request (a counted open),
// so the board is claimed during requests only and free between them.
TEST(usbdev_openni, a_kite_board_is_listed_opened_and_closed_without_keeping_a_claim) {
  kite_board_options options;
  options.serial = "KT-ONI";
  const auto node = testbed().plug(std::make_shared<kite_board>(options), {3, 1, 5});
  const auto path = testing::wait_for_interface(*tq::usb::class_of(0x7E2B, 0x01B1));
  ASSERT_NO_FATAL_FAILURE(oniutil_testing::StartOpenNI());
  bool listed = false;
  for (const auto& info : oniutil_testing::DeviceList()) listed |= ::strcasecmp(info.uri, path.c_str()) == 0;
  EXPECT_TRUE(listed) << path;
  EXPECT_FALSE(testbed().claimed(node)) << "OpenNI2's initialize lists the board without claiming it";

  OniDeviceHandle device = nullptr;
  ASSERT_EQ(oniDeviceOpen(path.c_str(), &device), ONI_STATUS_OK) << oniGetExtendedError();
  EXPECT_GT(testbed().opens(node), 0) << "the open reached the board through libusb";
  oniDeviceClose(device);
  EXPECT_FALSE(testbed().claimed(node)) << "closing the device lets go of the board";
  oniShutdown();
  testbed().unplug(node);
}

}  // namespace
}  // namespace sim
