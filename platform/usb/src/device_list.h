#pragma once

#include <memory>
#include <vector>

#include "tq/usb/usb_device.h"

// The devices present on the running backends, in arrival order. Backends
// report arrivals and departures here; this posts the device events and
// keeps the registry's WinUSB entries, and a departed device's entries,
// in step.
namespace tq::usb {

void device_arrived(std::shared_ptr<usb_device> device);
void device_left(const std::shared_ptr<usb_device>& device);

}  // namespace tq::usb
