/*
 * Opens a device path as a file and a WinUSB interface for the lifetime of one object, reporting
 * failed steps as gtest expectations.
 */
#pragma once

#include <gtest/gtest.h>

#include "test_device.h"
#include "tq/usb/fileapi.h"
#include "tq/usb/winusb.h"

namespace tq::usb::testing {

// A WinUSB file and interface on a plugged device.
struct winusb_session {
  explicit winusb_session(const std::string& path) {
    using namespace tq::win32;
    // WinUsb_Initialize needs a handle opened with FILE_FLAG_OVERLAPPED.
    file = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OVERLAPPED, nullptr);
    EXPECT_NE(file, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(WinUsb_Initialize(file, &usb));
  }
  ~winusb_session() {
    // The interface was initialised on the file handle, so it is released before that handle is
    // closed.
    tq::win32::WinUsb_Free(usb);
    tq::win32::CloseHandle(file);
  }
  // A copy would release both handles a second time.
  winusb_session(const winusb_session&) = delete;
  winusb_session& operator=(const winusb_session&) = delete;

  void set_timeout(tq::win32::UCHAR pipe, tq::win32::ULONG ms) {
    EXPECT_TRUE(tq::win32::WinUsb_SetPipePolicy(usb, pipe, tq::win32::PIPE_TRANSFER_TIMEOUT, sizeof ms, &ms));
  }

  tq::win32::HANDLE file = nullptr;
  tq::win32::WINUSB_INTERFACE_HANDLE usb = nullptr;
};

}  // namespace tq::usb::testing
