/*
 * Translates libusb's error codes, transfer statuses and speeds into the layer's own enums. The
 * functions are plain switches without state, and their defaults give every other value a meaning,
 * so callers need not check for unknown ones.
 */
#include "libusb_status.h"

#include <libusb.h>

namespace tq::usb {

transfer_status from_libusb_error(int error) {
  switch (error) {
    case LIBUSB_SUCCESS:
      return transfer_status::ok;
    case LIBUSB_ERROR_TIMEOUT:
      return transfer_status::timeout;
    case LIBUSB_ERROR_PIPE:
      return transfer_status::stall;
    case LIBUSB_ERROR_NO_DEVICE:
      return transfer_status::no_device;
    case LIBUSB_ERROR_ACCESS:
      return transfer_status::access_denied;
    case LIBUSB_ERROR_BUSY:
      return transfer_status::busy;
    case LIBUSB_ERROR_NOT_FOUND:
      return transfer_status::not_found;
    case LIBUSB_ERROR_INTERRUPTED:
      return transfer_status::cancelled;
    default:
      // libusb's errors are negative, so a positive value is a byte count: 64 gives ok. Errors
      // without a case of their own, such as LIBUSB_ERROR_OVERFLOW, become io_error.
      return error > 0 ? transfer_status::ok : transfer_status::io_error;
  }
}

transfer_status from_libusb_transfer_status(int status) {
  switch (status) {
    case LIBUSB_TRANSFER_COMPLETED:
      return transfer_status::ok;
    case LIBUSB_TRANSFER_TIMED_OUT:
      return transfer_status::timeout;
    case LIBUSB_TRANSFER_STALL:
      return transfer_status::stall;
    case LIBUSB_TRANSFER_NO_DEVICE:
      return transfer_status::no_device;
    case LIBUSB_TRANSFER_CANCELLED:
      return transfer_status::cancelled;
    // LIBUSB_TRANSFER_ERROR and LIBUSB_TRANSFER_OVERFLOW both end here.
    default:
      return transfer_status::io_error;
  }
}

usb_speed from_libusb_speed(int speed) {
  switch (speed) {
    case LIBUSB_SPEED_LOW:
      return usb_speed::low;
    case LIBUSB_SPEED_FULL:
      return usb_speed::full;
    // The layer does not tell the two apart.
    case LIBUSB_SPEED_SUPER:
    case LIBUSB_SPEED_SUPER_PLUS:
      return usb_speed::super;
    default:
      return usb_speed::high;
  }
}

}  // namespace tq::usb
