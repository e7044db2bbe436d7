/*
 * Tests unloading and reloading the driver host against one board on the simulated bus. With a
 * file still open, unload takes the device away yet reports failure; after the file is closed, a
 * second unload succeeds. A new start on the board, plugged in throughout, must then serve
 * requests again.
 */
#include <gtest/gtest.h>

#include "test_class.h"
#include "tq/usb/fileapi.h"
#include "tq/usb/registry.h"
#include "tq/win32/handles.h"

// Unloading removes every device first and unloads a driver library only
// once its devices are gone; a later start loads it again.
namespace host_test {
namespace {

using namespace tq::win32;

TEST(host_unload, UnloadWaitsForOpenFilesAndAStartLoadsTheDriverAgain) {
  const auto [bus_path, path] = plug_test_board();
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);

  EXPECT_FALSE(tq::driverhost::unload()) << "an open file still holds its device";
  EXPECT_FALSE(tq::usb::find_interface(path).has_value()) << "the device was removed all the same";
  std::uint8_t out[8] = {};
  DWORD returned = 0;
  std::uint8_t in[16] = {};
  EXPECT_FALSE(DeviceIoControl(file, code_echo, in, sizeof in, out, sizeof out, &returned, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_BAD_COMMAND);
  // Closing the last file on the removed device is what lets the next unload return true.
  CloseHandle(file);
  EXPECT_TRUE(tq::driverhost::unload());

  tq_driverhost_instance()->start(test_class());
  tq::driverhost::wait_for_device(path, true);
  file = CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  // The zeroed input makes the echo complete with status 0 and length 0, so success proves the
  // driver answers again.
  EXPECT_TRUE(DeviceIoControl(file, code_echo, in, sizeof in, out, sizeof out, &returned, nullptr));
  CloseHandle(file);
  tq::usb::sim_bus::instance().unplug(bus_path);
}

}  // namespace
}  // namespace host_test
