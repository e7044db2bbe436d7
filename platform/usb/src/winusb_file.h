#pragma once

#include <memory>

#include "tq/usb/device_file.h"
#include "tq/usb/registry.h"

namespace tq::usb {

// A file on a WinUSB interface: it holds the device's shared handle (one
// claim of interface 0 while any file is open). Its I/O goes through the
// WinUsb_* calls; DeviceIoControl gives ERROR_INVALID_FUNCTION.
class winusb_file final : public file_object {
 public:
  winusb_file(interface_entry entry, std::shared_ptr<device_handle> handle)
      : entry_(std::move(entry)), handle_(std::move(handle)) {}

  tq::win32::BOOL device_io_control(tq::win32::DWORD code, void* in, tq::win32::DWORD in_size, void* out,
                                    tq::win32::DWORD out_size, tq::win32::DWORD* returned,
                                    tq::win32::OVERLAPPED* overlapped) override;
  tq::win32::BOOL get_overlapped_result(tq::win32::OVERLAPPED* overlapped, tq::win32::DWORD* transferred,
                                        tq::win32::BOOL wait) override;
  tq::win32::BOOL cancel_io() override;
  tq::win32::BOOL cancel_io_ex(tq::win32::OVERLAPPED* overlapped) override;

  const interface_entry& entry() const { return entry_; }
  const std::shared_ptr<device_handle>& handle() const { return handle_; }

 private:
  interface_entry entry_;
  std::shared_ptr<device_handle> handle_;
};

// The opener of every WinUSB-class registry entry.
std::shared_ptr<file_opener> winusb_opener();

}  // namespace tq::usb
