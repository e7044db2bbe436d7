#pragma once

#include "tq/win32/guid.h"

namespace tq::usb {

// Loads the driver host at the first use of a driver-host class and starts
// that class once; does nothing for other GUIDs. The class's boards are
// bound when it returns.
void start_host_class(const tq::win32::GUID& guid);

}  // namespace tq::usb
