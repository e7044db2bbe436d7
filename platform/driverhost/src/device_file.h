#pragma once

#include <memory>

#include "host_file.h"
#include "tq/usb/device_file.h"

namespace tq::driverhost {

// The Win32 face of a host file: DeviceIoControl with or without an
// OVERLAPPED, overlapped results, CancelIo(Ex), and close.
class device_file final : public tq::usb::file_object {
 public:
  explicit device_file(std::shared_ptr<host_file> file) : file_(std::move(file)) {}

  tq::win32::BOOL device_io_control(tq::win32::DWORD code, void* in, tq::win32::DWORD in_size, void* out,
                                    tq::win32::DWORD out_size, tq::win32::DWORD* returned,
                                    tq::win32::OVERLAPPED* overlapped) override;
  tq::win32::BOOL get_overlapped_result(tq::win32::OVERLAPPED* overlapped, tq::win32::DWORD* transferred,
                                        tq::win32::BOOL wait) override;
  tq::win32::BOOL cancel_io() override;
  tq::win32::BOOL cancel_io_ex(tq::win32::OVERLAPPED* overlapped) override;
  void on_close() override;

 private:
  std::shared_ptr<host_file> file_;
};

}  // namespace tq::driverhost
