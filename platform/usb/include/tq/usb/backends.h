#pragma once

#include "tq/usb/usb_types.h"

// Which backends run. The simulated bus always exists; the layer starts at
// its first use (SetupAPI, CreateFileA, the registry, subscriptions):
// without TQ_SIM in the environment the libusb backend starts too; with
// TQ_SIM set (even empty) only the simulated bus is present, and a non-empty
// TQ_SIM loads libtqsim_boards.so from beside libtq_usb.so, which plugs the
// boards TQ_SIM names.
namespace tq::usb {

// Starts the layer when it has not started yet.
TQ_USB_API void start_layer();
TQ_USB_API bool libusb_backend_running();

}  // namespace tq::usb
