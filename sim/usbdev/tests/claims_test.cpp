#include <gtest/gtest.h>

#include "sim/vkr_board.h"
#include "tq/usb/fileapi.h"
#include "tq/usb/interface_classes.h"
#include "tq/usb/open_failure.h"
#include "tq/usb/registry.h"
#include "usbdev_fixture.h"

// Claims follow use: a board is claimed while a program has it open, not
// for being listed, so a second program may open it once the first let go.
namespace sim {
namespace {

using namespace tq::win32;
using testing::testbed;

// The child's exit code for each outcome of its open.
enum child_result { opened = 0, busy = 1, denied = 2, other_error = 3 };

HANDLE open_file(const std::string& path) {
  return CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                     FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OVERLAPPED, nullptr);
}

// Run as the second program: opens the interface its parent names.
TEST(usbdev_child, open_the_board) {
  const auto path = testing::child_argument();
  if (path.empty()) GTEST_SKIP() << "runs as a child of the claim tests";
  const HANDLE file = open_file(path);
  if (file != INVALID_HANDLE_VALUE) {
    CloseHandle(file);
    std::exit(opened);
  }
  // The code and the one line a driver shows its user must agree.
  const DWORD error = GetLastError();
  const auto says = [&](const char* text) {
    return tq::usb::last_open_failure(path).find(text) != std::string::npos;
  };
  if (error == 170 && says("in use by another process")) std::exit(busy);
  if (error == ERROR_ACCESS_DENIED && says("platform/usb/udev/70-tq720-boards.rules") &&
      says("sudo udevadm control --reload-rules && sudo udevadm trigger")) {
    std::exit(denied);
  }
  std::exit(other_error);
}

TEST(usbdev_claims, a_driver_host_board_is_claimed_by_its_open_files_only) {
  const usb_location at{1, 4, 9};
  const auto node = testbed().plug(std::make_shared<vkr_board>(vkr210_config), at);
  const auto path = testing::wait_for_interface(*tq::usb::class_of(0x7E2B, 0x8011), at);
  EXPECT_FALSE(testbed().claimed(node)) << "listing and binding claim nothing";
  EXPECT_EQ(testing::run_child("usbdev_child.open_the_board", path), opened) << "a board only listed is free";

  const HANDLE first = open_file(path);
  ASSERT_NE(first, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(testbed().claimed(node));
  const HANDLE second = open_file(path);
  ASSERT_NE(second, INVALID_HANDLE_VALUE) << "files of one process share the claim";
  EXPECT_EQ(testing::run_child("usbdev_child.open_the_board", path), busy);

  CloseHandle(first);
  EXPECT_TRUE(testbed().claimed(node)) << "the last file lets go, not the first";
  CloseHandle(second);
  EXPECT_FALSE(testbed().claimed(node));
  EXPECT_EQ(testing::run_child("usbdev_child.open_the_board", path), opened) << "free again";
  testing::unplug_and_wait(node, at);
}

// The refusal is the denied board's own: a board of the same class beside
// it still opens.
TEST(usbdev_claims, a_board_without_permission_is_refused_naming_the_udev_rule) {
  const auto& cls = *tq::usb::class_of(0x7E2B, 0x8011);
  const usb_location permitted_at{1, 5, 11};
  const usb_location denied_at{1, 6, 13};
  const auto permitted = testbed().plug(std::make_shared<vkr_board>(vkr210_config), permitted_at);
  const auto permitted_path = testing::wait_for_interface(cls, permitted_at);
  const auto node = testbed().plug(std::make_shared<vkr_board>(vkr210_config), denied_at);
  const auto path = testing::wait_for_interface(cls, denied_at);
  testbed().deny_access(node);
  EXPECT_EQ(testing::run_child("usbdev_child.open_the_board", path), denied);
  EXPECT_EQ(testing::run_child("usbdev_child.open_the_board", permitted_path), opened);
  testing::unplug_and_wait(node, denied_at);
  testing::unplug_and_wait(permitted, permitted_at);
}

}  // namespace
}  // namespace sim
