#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "test_class.h"
#include "tq/usb/fileapi.h"
#include "tq/usb/interface_classes.h"
#include "tq/usb/registry.h"
#include "tq/win32/handles.h"

// Boards come and go while the process exits, after its static destructors
// have run: the USB layer and the host take them as at any other time.
namespace host_test {
namespace {

struct plugged_boards {
  std::string winusb;  // a board of a WinUSB class: the layer's own entry
  std::string host_bus;
  std::string host;  // the host's interface on its board
};

plugged_boards before_exit;

std::uint16_t winusb_product_id() {
  return tq::usb::class_by_guid(tq::usb::kite_interface_guid)->boards.front().product_id;
}

// Whether the host's board at `path` serves a request that its driver
// completes through a timer and a work item.
bool served_later(const std::string& path) {
  using namespace tq::win32;
  const HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD returned = 0;
  const bool served = DeviceIoControl(file, code_complete_later, nullptr, 0, nullptr, 0, &returned, nullptr) != FALSE;
  CloseHandle(file);
  return served;
}

void fail_at_exit(const char* what) {
  std::fprintf(stderr, "at exit: %s\n", what);
  std::_Exit(1);
}

void boards_come_and_go() {
  auto& bus = tq::usb::sim_bus::instance();
  bus.unplug(before_exit.winusb);
  bus.unplug(before_exit.host_bus);
  tq::driverhost::wait_for_device(before_exit.host, false);
  const std::string winusb = bus.plug(std::make_shared<test_board>(winusb_product_id()));
  const std::string host = plug_test_board().second;
  if (tq::usb::find_interface(before_exit.winusb) || tq::usb::find_interface(before_exit.host)) {
    fail_at_exit("a board that left is still listed");
  }
  if (!tq::usb::find_interface(winusb) || !tq::usb::find_interface(host)) fail_at_exit("a board that came is missing");
  if (!served_later(host)) fail_at_exit("a board that came was not served");
}

TEST(host_exit, BoardsThatComeAndGoWhileTheProcessExitsAreTaken) {
  // Registered before the first use of the layer and the host, so it runs
  // after the destructors of every static they make.
  ASSERT_EQ(std::atexit(boards_come_and_go), 0);
  before_exit.winusb = tq::usb::sim_bus::instance().plug(std::make_shared<test_board>(winusb_product_id()));
  std::tie(before_exit.host_bus, before_exit.host) = plug_test_board();
  EXPECT_TRUE(tq::usb::find_interface(before_exit.winusb).has_value());
  EXPECT_TRUE(served_later(before_exit.host));
}

}  // namespace
}  // namespace host_test
