#include <gtest/gtest.h>

#include <optional>

// Before OpenNI2's headers, whose TRUE and FALSE macros would break the
// platform layer's constants of those names.
#include "board_kinds.h"
#include "openni_child.h"
#include "tq/usb/fileapi.h"
#include "usbdev_fixture.h"

#include <OniCAPI.h>
#include "oniutil_testing/openni_session.h"
#include "openni_reports.h"

// Why a board could not be opened, as an application sees it through
// OpenNI2: every driver puts the USB layer's one line into its log and into
// OpenNI2's extended error.
namespace sim {
namespace {

using testing::busy_text;
using testing::left_text;
using testing::opened;
using testing::permission_text;
using testing::refused_saying_why;
using testing::testbed;

class usbdev_open_failure : public ::testing::TestWithParam<testing::board_kind> {
 protected:
  void SetUp() override {
    static int plugs = 0;
    ++plugs;
    board_ = GetParam().make("OF-" + std::to_string(plugs));
    const usb_location at{4, plugs, 10 + plugs};
    node_ = testbed().plug(board_, at);
    path_ = testing::wait_for_interface(testing::class_of(*board_), at);
  }
  void TearDown() override {
    if (plugged_) testbed().unplug(node_);
  }
  int open_in_child(const char* expected) { return testing::open_through_openni_in_child(path_, expected); }

  std::shared_ptr<tq::usb::sim_device> board_;
  std::string node_;
  std::string path_;
  bool plugged_ = true;
};

TEST_P(usbdev_open_failure, a_board_busy_in_another_process_is_refused_saying_so_and_opens_once_free) {
  using namespace tq::win32;
  const HANDLE held = CreateFileA(path_.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OVERLAPPED, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  EXPECT_EQ(open_in_child(busy_text), refused_saying_why);
  CloseHandle(held);
  EXPECT_EQ(open_in_child(busy_text), opened) << "a refused board is tried again at the next open";
}

TEST_P(usbdev_open_failure, a_board_without_permission_is_refused_naming_the_udev_rule) {
  testbed().deny_access(node_);
  EXPECT_EQ(open_in_child(permission_text), refused_saying_why);
}

TEST_P(usbdev_open_failure, a_board_that_left_after_the_listing_is_refused_saying_so) {
  ASSERT_NO_FATAL_FAILURE(oniutil_testing::StartOpenNI());
  std::optional<testing::openni_reports> reports(std::in_place, path_);
  testbed().unplug(node_);
  plugged_ = false;
  // A driver that follows hot-plug drops the board from OpenNI2's list, and
  // OpenNI2 refuses it itself; the report reaches OpenNI2 before it shuts
  // down (both at once are an open fault of the VKR610 driver: a hang).
  if (!GetParam().lists_at_start) reports->wait_for(1, 0);
  OniDeviceHandle device = nullptr;
  EXPECT_NE(oniDeviceOpen(path_.c_str(), &device), ONI_STATUS_OK);
  const std::string said = oniGetExtendedError();
  if (GetParam().lists_at_start) {
    EXPECT_NE(said.find(left_text), std::string::npos) << said;
  }
  reports.reset();
  oniShutdown();
}

INSTANTIATE_TEST_SUITE_P(drivers, usbdev_open_failure, ::testing::ValuesIn(testing::board_kinds()),
                         testing::kind_name);

}  // namespace
}  // namespace sim
