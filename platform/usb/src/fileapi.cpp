/*
 * Implements the Win32 file calls on top of the interface registry. CreateFileA finds the entry
 * for a path, lets its opener make a file object and registers that object as a handle. The other
 * calls turn the handle back into the file object and forward to it, so the behaviour of a
 * transfer or a cancel belongs to the object's own class.
 */
#include "tq/usb/fileapi.h"

#include <string_view>

#include "call_faults.h"
#include "host_loader.h"
#include "tq/usb/backends.h"
#include "tq/usb/open_failure.h"
#include "tq/usb/registry.h"

namespace tq::win32 {
namespace {

// The GUID at the end of an interface path ("...#{guid}"), so that opening a
// driver-host class's path starts the host before the path is looked up.
std::optional<GUID> guid_of_path(std::string_view path) {
  // The last '#' is the right one because safe_identity replaces any '#' inside the identity. A
  // path without one gives no GUID, and no host is started.
  const auto hash = path.rfind('#');
  return hash == std::string_view::npos ? std::nullopt : parse_guid(path.substr(hash + 1));
}

// Returns a shared reference, so the object stays alive during the forwarded call even if the
// handle is closed meanwhile. A null result has already set the last error.
std::shared_ptr<tq::usb::file_object> file_of(HANDLE handle) {
  auto file = lookup_handle_as<tq::usb::file_object>(handle);
  if (file == nullptr) SetLastError(ERROR_INVALID_HANDLE);
  return file;
}

}  // namespace

HANDLE CreateFileA(LPCSTR lpFileName, DWORD dwDesiredAccess, DWORD, void*, DWORD, DWORD dwFlagsAndAttributes, HANDLE) {
  if (lpFileName == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  tq::usb::start_layer();
  // The whole path stands as the device name here, so a fault limited to a device must name the
  // path, in either case.
  if (tq::usb::call_fails(lpFileName, tq::usb::platform_call::create_file)) return INVALID_HANDLE_VALUE;
  if (const auto guid = guid_of_path(lpFileName)) tq::usb::start_host_class(*guid);
  const auto entry = tq::usb::find_interface(lpFileName);
  // An entry may still be listed when its device has gone, so presence is checked as well. Only a
  // known entry has an open attempt to record.
  if (!entry || entry->opener == nullptr || !entry->device->present()) {
    if (entry) tq::usb::record_open(*entry, tq::usb::transfer_status::no_device);
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  DWORD error = ERROR_SUCCESS;
  auto file = entry->opener->open(*entry, dwDesiredAccess, dwFlagsAndAttributes, error);
  if (file == nullptr) {
    // A board that left while its file was being opened is a removed path.
    const bool present = entry->device->present();
    // The recorded status is the backend's, while the caller sees the opener's Win32 error.
    tq::usb::record_open(*entry, present ? entry->device->last_open_status() : tq::usb::transfer_status::no_device);
    SetLastError(present ? error : ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  tq::usb::record_open(*entry, tq::usb::transfer_status::ok);
  return register_handle(std::move(file));
}

BOOL DeviceIoControl(HANDLE hDevice, DWORD dwIoControlCode, LPVOID lpInBuffer, DWORD nInBufferSize, LPVOID lpOutBuffer,
                     DWORD nOutBufferSize, LPDWORD lpBytesReturned, LPOVERLAPPED lpOverlapped) {
  const auto file = file_of(hDevice);
  if (file == nullptr) return FALSE;
  return file->device_io_control(dwIoControlCode, lpInBuffer, nInBufferSize, lpOutBuffer, nOutBufferSize,
                                 lpBytesReturned, lpOverlapped);
}

BOOL GetOverlappedResult(HANDLE hFile, LPOVERLAPPED lpOverlapped, LPDWORD lpNumberOfBytesTransferred, BOOL bWait) {
  const auto file = file_of(hFile);
  if (file == nullptr) return FALSE;
  return file->get_overlapped_result(lpOverlapped, lpNumberOfBytesTransferred, bWait);
}

BOOL CancelIo(HANDLE hFile) {
  const auto file = file_of(hFile);
  return file == nullptr ? FALSE : file->cancel_io();
}

BOOL CancelIoEx(HANDLE hFile, LPOVERLAPPED lpOverlapped) {
  const auto file = file_of(hFile);
  return file == nullptr ? FALSE : file->cancel_io_ex(lpOverlapped);
}

}  // namespace tq::win32
