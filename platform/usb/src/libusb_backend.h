#pragma once

#include <string>

// The libusb-1.0 backend for real boards (vendor 0x7E2B): lists them, reports
// arrivals and departures, and opens them. A machine without USB access
// simply has no boards.
namespace tq::usb {

void start_libusb_backend();
bool libusb_backend_started();

}  // namespace tq::usb
