#pragma once

#include <memory>

#include "tq/usb/usb_types.h"
#include "tq/win32/handles.h"

// The file objects behind CreateFileA's handles. Each registry entry carries
// the opener of its files: the driver host's for devpipe interfaces, the
// WinUSB one otherwise. The calls of fileapi.h reach the file object.
namespace tq::usb {

struct interface_entry;

class TQ_USB_API file_object : public tq::win32::handle_object {
 public:
  ~file_object() override;

  // DeviceIoControl, GetOverlappedResult, CancelIo and CancelIoEx with their
  // Windows results; each sets the last error when it fails.
  virtual tq::win32::BOOL device_io_control(tq::win32::DWORD code, void* in, tq::win32::DWORD in_size, void* out,
                                            tq::win32::DWORD out_size, tq::win32::DWORD* returned,
                                            tq::win32::OVERLAPPED* overlapped) = 0;
  virtual tq::win32::BOOL get_overlapped_result(tq::win32::OVERLAPPED* overlapped, tq::win32::DWORD* transferred,
                                                tq::win32::BOOL wait) = 0;
  virtual tq::win32::BOOL cancel_io() = 0;
  virtual tq::win32::BOOL cancel_io_ex(tq::win32::OVERLAPPED* overlapped) = 0;
};

class TQ_USB_API file_opener {
 public:
  virtual ~file_opener();
  // A new file on the interface, or null with the Win32 error in `error`.
  virtual std::shared_ptr<file_object> open(const interface_entry& entry, tq::win32::DWORD access,
                                            tq::win32::DWORD flags, tq::win32::DWORD& error) = 0;
};

}  // namespace tq::usb
