#pragma once

#include "tq/usb/usb_types.h"

// How libusb's results read in the layer's terms. Exported for the tests'
// mapping tables only.
namespace tq::usb {

// A negative libusb_error (0 and positive byte counts are ok).
TQ_USB_API transfer_status from_libusb_error(int error);
// A libusb_transfer_status of an asynchronous transfer.
TQ_USB_API transfer_status from_libusb_transfer_status(int status);
// A libusb_speed; unknown speeds count as high speed.
TQ_USB_API usb_speed from_libusb_speed(int speed);

}  // namespace tq::usb
