#include <gtest/gtest.h>

#include <strings.h>

// Before OpenNI2's headers, whose TRUE and FALSE macros would break the
// platform layer's constants of those names.
#include "sim/kite_board.h"
#include "usbdev_fixture.h"

#include <OniCAPI.h>
#include "oniutil_testing/openni_session.h"
#include "vocabulary/capture_ids.h"

// The capture drivers through the real OpenNI2 and the real libusb road.
namespace sim {
namespace {

using testing::testbed;

// The KITE driver opens its WinUSB file for each request (a counted open),
// so the board is claimed during requests only and free between them.
TEST(usbdev_openni, a_kite_board_is_listed_opened_and_closed_without_keeping_a_claim) {
  kite_board_options options;
  options.serial = "KT-ONI";
  const usb_location at{3, 1, 5};
  const auto node = testbed().plug(std::make_shared<kite_board>(options), at);
  const auto path = testing::wait_for_interface(*tq::usb::class_of(0x7E2B, 0x01B1), at);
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

// Opens the board, loads the simulated MIPI icf and starts its stream.
class usbdev_kite_stream : public ::testing::Test {
 protected:
  void SetUp() override {
    kite_board_options options;
    options.serial = "KT-STREAM";
    const usb_location at{3, 2, 6};
    node_ = testbed().plug(std::make_shared<kite_board>(options), at);
    const auto path = testing::wait_for_interface(*tq::usb::class_of(0x7E2B, 0x01B1), at);
    ASSERT_NO_FATAL_FAILURE(oniutil_testing::StartOpenNI());
    ASSERT_EQ(oniDeviceOpen(path.c_str(), &device_), ONI_STATUS_OK) << oniGetExtendedError();
    const char* icf = "KITE2/sim_mipi.icf";
    ASSERT_EQ(oniDeviceSetProperty(device_, DEVICE_PROPERTY_LOAD_CONFIG_FILE, &icf, sizeof icf), ONI_STATUS_OK)
        << oniGetExtendedError();
    ASSERT_EQ(oniDeviceCreateStream(device_, ONI_SENSOR_COLOR, &stream_), ONI_STATUS_OK);
    ASSERT_EQ(oniStreamStart(stream_), ONI_STATUS_OK);
  }
  void TearDown() override {
    if (stream_ != nullptr) oniStreamDestroy(stream_);
    if (device_ != nullptr) oniDeviceClose(device_);
    oniShutdown();
    if (!node_.empty() && plugged_) testbed().unplug(node_);
  }
  // The next frame's index, or -1 when none came within `wait_ms` (by
  // default a generous wait for a frame that must come).
  int read_frame(int wait_ms = 20000) {
    int ready = -1;
    if (oniWaitForAnyStream(&stream_, 1, &ready, wait_ms) != ONI_STATUS_OK) return -1;
    OniFrame* frame = nullptr;
    if (oniStreamReadFrame(stream_, &frame) != ONI_STATUS_OK) return -1;
    const int index = frame->frameIndex;
    oniFrameRelease(frame);
    return index;
  }

  std::string node_;
  bool plugged_ = true;
  OniDeviceHandle device_ = nullptr;
  OniStreamHandle stream_ = nullptr;
};

TEST_F(usbdev_kite_stream, thirty_frames_come_through_libusb) {
  for (int i = 0; i < 30; ++i) ASSERT_GE(read_frame(), 0) << "frame " << i;
  oniStreamStop(stream_);
}

TEST_F(usbdev_kite_stream, unplug_mid_stream_ends_the_stream_without_a_hang) {
  ASSERT_GE(read_frame(), 0);
  testbed().unplug(node_);
  plugged_ = false;
  // Frames already on their way may still come; then none, and no hang.
  int frames = 0;
  while (read_frame(1000) >= 0) ASSERT_LT(++frames, 100) << "frames after the board left";
  oniStreamStop(stream_);
}

}  // namespace
}  // namespace sim
