/*
 * Translates a driver's NTSTATUS into the Win32 error number its caller sees, in a single switch
 * that keeps no state.
 */
#include "tq/driverhost/ntstatus.h"

namespace tq::driverhost {

std::uint32_t win32_error_of(tq::win32::NTSTATUS status) {
  using namespace tq::win32;
  switch (status) {
    case STATUS_SUCCESS:
      return 0;
    // Not a failure: an overlapped caller gets this number while its request is still running.
    case STATUS_PENDING:
      return 997;  // ERROR_IO_PENDING
    case STATUS_DEVICE_BUSY:
      return 170;  // ERROR_BUSY
    case STATUS_ACCESS_DENIED:
      return 5;  // ERROR_ACCESS_DENIED
    case STATUS_ACCESS_VIOLATION:
      return 998;  // ERROR_NOACCESS
    case STATUS_INVALID_DEVICE_REQUEST:
      return 1;  // ERROR_INVALID_FUNCTION
    case STATUS_BUFFER_TOO_SMALL:
      return 122;  // ERROR_INSUFFICIENT_BUFFER
    case STATUS_SECTION_NOT_EXTENDED:
      return 14;  // ERROR_OUTOFMEMORY
    case STATUS_DEVICE_NOT_READY:
      return 21;  // ERROR_NOT_READY
    case STATUS_IO_TIMEOUT:
      return 121;  // ERROR_SEM_TIMEOUT
    case STATUS_DEVICE_ALREADY_ATTACHED:
      return 2404;  // ERROR_DEVICE_ALREADY_ATTACHED
    case STATUS_CANCELLED:
      return 995;  // ERROR_OPERATION_ABORTED
    case STATUS_DLL_INIT_FAILED:
      return 1114;  // ERROR_DLL_INIT_FAILED
    case STATUS_DRIVER_INTERNAL_ERROR:
      return 1117;  // ERROR_IO_DEVICE
    case STATUS_INVALID_DEVICE_STATE:
      return 22;  // ERROR_BAD_COMMAND
    // Any status without a case ends here, so one that callers must tell apart needs its own line.
    // The file opener handles STATUS_NO_SUCH_DEVICE itself before calling this.
    default:
      return 317;  // ERROR_MR_MID_NOT_FOUND
  }
}

}  // namespace tq::driverhost
