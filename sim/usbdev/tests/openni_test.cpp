#include <gtest/gtest.h>

#include <strings.h>


// Before OpenNI2's headers, whose TRUE and FALSE macros would break the
// platform layer's constants of those names.
#include "board_kinds.h"
#include "openni_child.h"
#include "usbdev_fixture.h"

#include <OniCAPI.h>
#include "oniutil_testing/openni_session.h"
#include "openni_reports.h"
#include "vocabulary/capture_ids.h"

// The capture drivers through the real OpenNI2 and the real libusb road.
namespace sim {
namespace {

using testing::testbed;

// A board of the kind plugged at a place of its own and listed by the USB
// layer; unplugged at the end unless the test pulled it out.
class usbdev_openni : public ::testing::TestWithParam<testing::board_kind> {
 protected:
  void SetUp() override {
    static int plugs = 0;
    ++plugs;
    board_ = GetParam().make("ONI-" + std::to_string(plugs));
    at_ = {5, plugs, 10 + plugs};
    node_ = testbed().plug(board_, at_);
    path_ = testing::wait_for_interface(testing::class_of(*board_), at_);
  }
  void TearDown() override {
    if (stream_ != nullptr) oniStreamDestroy(stream_);
    if (device_ != nullptr) oniDeviceClose(device_);
    oniShutdown();
    if (plugged_) testing::unplug_and_wait(node_, at_);
  }

  // Opens the board, loads the kind's icf and starts its stream.
  void start_stream() {
    ASSERT_NO_FATAL_FAILURE(oniutil_testing::StartOpenNI());
    ASSERT_EQ(oniDeviceOpen(path_.c_str(), &device_), ONI_STATUS_OK) << oniGetExtendedError();
    if (!GetParam().icf.empty()) {
      const char* icf = GetParam().icf.c_str();
      ASSERT_EQ(oniDeviceSetProperty(device_, DEVICE_PROPERTY_LOAD_CONFIG_FILE, &icf, sizeof icf), ONI_STATUS_OK)
          << oniGetExtendedError();
    }
    ASSERT_EQ(oniDeviceCreateStream(device_, ONI_SENSOR_COLOR, &stream_), ONI_STATUS_OK) << oniGetExtendedError();
    if (const int mode = GetParam().receive_mode; mode != 0) {
      ASSERT_EQ(oniStreamSetProperty(stream_, STREAM_PROPERTY_RECEIVE_FRAME_MODE, &mode, sizeof mode), ONI_STATUS_OK);
    }
    ASSERT_EQ(oniStreamStart(stream_), ONI_STATUS_OK) << oniGetExtendedError();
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

  void unplug() {
    testing::unplug_and_wait(node_, at_);
    plugged_ = false;
  }

  std::shared_ptr<tq::usb::sim_device> board_;
  usb_location at_;
  std::string node_;
  std::string path_;
  bool plugged_ = true;
  OniDeviceHandle device_ = nullptr;
  OniStreamHandle stream_ = nullptr;
};

TEST_P(usbdev_openni, a_board_is_listed_without_a_claim_opened_and_let_go_at_close) {
  ASSERT_NO_FATAL_FAILURE(oniutil_testing::StartOpenNI());
  bool listed = false;
  for (const auto& info : oniutil_testing::DeviceList()) listed |= ::strcasecmp(info.uri, path_.c_str()) == 0;
  EXPECT_TRUE(listed) << path_;
  EXPECT_FALSE(testbed().claimed(node_)) << "OpenNI2's initialize lists the board without holding a claim";

  ASSERT_EQ(oniDeviceOpen(path_.c_str(), &device_), ONI_STATUS_OK) << oniGetExtendedError();
  EXPECT_GT(testbed().opens(node_), 0) << "the open reached the board through libusb";
  oniDeviceClose(device_);
  device_ = nullptr;
  EXPECT_FALSE(testbed().claimed(node_)) << "closing the device lets go of the board";
}

TEST_P(usbdev_openni, thirty_frames_come_through_libusb) {
  ASSERT_NO_FATAL_FAILURE(start_stream());
  for (int i = 0; i < 30; ++i) ASSERT_GE(read_frame(), 0) << "frame " << i;
  oniStreamStop(stream_);
}

TEST_P(usbdev_openni, unplug_mid_stream_ends_the_stream_without_a_hang) {
  ASSERT_NO_FATAL_FAILURE(start_stream());
  ASSERT_GE(read_frame(), 0);
  unplug();
  // Frames already on their way may still come; then none, and no hang.
  int frames = 0;
  while (read_frame(1000) >= 0) ASSERT_LT(++frames, 100) << "frames after the board left";
  oniStreamStop(stream_);
  oniStreamDestroy(stream_);
  stream_ = nullptr;
  oniDeviceClose(device_);
  device_ = nullptr;
}

// The second program lists the boards while the first streams, is refused,
// and opens again once the first has closed: it then serves as if the board
// had been free at its listing (icf list, icf by name, frames).
TEST_P(usbdev_openni, a_second_program_is_refused_while_the_first_streams_and_used_once_it_closed) {
  ASSERT_NO_FATAL_FAILURE(start_stream());
  ASSERT_GE(read_frame(), 0);
  const auto close_first = [&] {
    oniStreamStop(stream_);
    oniStreamDestroy(stream_);
    stream_ = nullptr;
    oniDeviceClose(device_);
    device_ = nullptr;
  };
  EXPECT_EQ(testing::use_once_free_in_child({path_, &GetParam(), testing::busy_text}, close_first), testing::used);
}

// Unplugged and plugged again at another bus address (the kernel numbers
// the device anew): the same URI opens again in the same OpenNI2 session.
TEST_P(usbdev_openni, a_board_replugged_at_another_address_opens_again) {
  ASSERT_NO_FATAL_FAILURE(oniutil_testing::StartOpenNI());
  testing::openni_reports reports(path_);
  ASSERT_EQ(oniDeviceOpen(path_.c_str(), &device_), ONI_STATUS_OK) << oniGetExtendedError();
  oniDeviceClose(device_);
  device_ = nullptr;

  unplug();
  static int replugs = 0;
  ++replugs;
  at_ = {7, replugs, 60 + replugs};
  node_ = testbed().plug(board_, at_);
  plugged_ = true;
  ASSERT_EQ(testing::wait_for_interface(testing::class_of(*board_), at_), path_);
  if (!GetParam().lists_at_start) {
    // A driver that follows hot-plug reports the board gone, then back.
    reports.wait_for(1, 1);
  }
  EXPECT_EQ(oniDeviceOpen(path_.c_str(), &device_), ONI_STATUS_OK) << oniGetExtendedError();
}

INSTANTIATE_TEST_SUITE_P(drivers, usbdev_openni, ::testing::ValuesIn(testing::board_kinds()), testing::kind_name);

}  // namespace
}  // namespace sim
