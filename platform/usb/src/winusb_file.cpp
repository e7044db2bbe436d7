/*
 * Opens registry entries as WinUSB files and answers the generic file calls on them. The opener
 * asks the entry's device for a handle and wraps it, together with the entry, in a winusb_file;
 * since real I/O goes through the WinUsb_* calls, the generic calls either refuse or, for
 * cancel_io, succeed with nothing to do.
 */
#include "winusb_file.h"

namespace tq::usb {

using namespace tq::win32;

namespace {

class opener final : public file_opener {
 public:
  std::shared_ptr<file_object> open(const interface_entry& entry, DWORD, DWORD, DWORD& error) override {
    transfer_status status = transfer_status::ok;
    auto handle = entry.device->open(status);
    // `error` is written only on this path, from the status that the device's open left behind.
    if (handle == nullptr) {
      error = win32_error(status);
      return nullptr;
    }
    return std::make_shared<winusb_file>(entry, std::move(handle));
  }
};

}  // namespace

file_object::~file_object() = default;

file_opener::~file_opener() = default;

BOOL winusb_file::device_io_control(DWORD, void*, DWORD, void*, DWORD, DWORD*, OVERLAPPED*) {
  SetLastError(ERROR_INVALID_FUNCTION);
  return FALSE;
}

BOOL winusb_file::get_overlapped_result(OVERLAPPED*, DWORD*, BOOL) {
  // WinUSB calls here are synchronous: no request is ever outstanding.
  SetLastError(ERROR_INVALID_PARAMETER);
  return FALSE;
}

BOOL winusb_file::cancel_io() { return TRUE; }

// Reports that no matching request was found, as none can be pending.
BOOL winusb_file::cancel_io_ex(OVERLAPPED*) {
  SetLastError(ERROR_NOT_FOUND);
  return FALSE;
}

std::shared_ptr<file_opener> winusb_opener() {
  // Never destroyed: boards may arrive while statics are destroyed at exit.
  static const auto* instance = new std::shared_ptr<file_opener>(std::make_shared<opener>());
  return *instance;
}

}  // namespace tq::usb
