#pragma once

#include <string>

#include "tq/usb/faults.h"

namespace tq::usb {

// True when an installed fault makes this call fail; the call's Win32 error
// is then set.
bool call_fails(const std::string& device, platform_call call);

}  // namespace tq::usb
