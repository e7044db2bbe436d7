/*
 * Translates transfer statuses into Win32 error codes for callers that expect those, and into
 * fixed names for text output.
 */
#include "tq/usb/usb_types.h"

namespace tq::usb {

// Several statuses share a code, so the status cannot be recovered from it: stall and io_error
// both become ERROR_GEN_FAILURE, busy and access_denied both ERROR_ACCESS_DENIED.
tq::win32::DWORD win32_error(transfer_status status) {
  using namespace tq::win32;
  switch (status) {
    case transfer_status::ok:
      return ERROR_SUCCESS;
    case transfer_status::timeout:
      return ERROR_SEM_TIMEOUT;
    case transfer_status::stall:
    case transfer_status::io_error:
      return ERROR_GEN_FAILURE;
    case transfer_status::no_device:
      return ERROR_DEVICE_NOT_CONNECTED;
    case transfer_status::access_denied:
    case transfer_status::busy:
      return ERROR_ACCESS_DENIED;
    case transfer_status::not_found:
      return ERROR_FILE_NOT_FOUND;
    case transfer_status::bad_handle:
      return ERROR_INVALID_HANDLE;
    case transfer_status::cancelled:
      return ERROR_OPERATION_ABORTED;
  }
  // Reached only by a value outside the cases above, which is reported as a general failure and
  // not as success.
  return ERROR_GEN_FAILURE;
}

// The names are string literals: they stay valid for the whole run and are not to be freed.
const char* to_string(transfer_status status) {
  switch (status) {
    case transfer_status::ok:
      return "ok";
    case transfer_status::timeout:
      return "timeout";
    case transfer_status::stall:
      return "stall";
    case transfer_status::io_error:
      return "io_error";
    case transfer_status::no_device:
      return "no_device";
    case transfer_status::access_denied:
      return "access_denied";
    case transfer_status::busy:
      return "busy";
    case transfer_status::not_found:
      return "not_found";
    case transfer_status::bad_handle:
      return "bad_handle";
    case transfer_status::cancelled:
      return "cancelled";
  }
  return "?";
}

}  // namespace tq::usb
