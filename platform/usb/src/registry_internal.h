#pragma once

#include <memory>

#include "tq/usb/registry.h"

namespace tq::usb {

// Takes every entry of the device out of the registry at once (its removals
// are reported afterwards), so a departed board is gone from SetupAPI
// before unplug returns.
void remove_interfaces_of(const std::shared_ptr<usb_device>& device);

}  // namespace tq::usb
