#pragma once

#include <optional>
#include <string_view>

#include "tq/driverhost/ntstatus.h"
#include "tq/driverhost/test_view.h"

// The test API of the process-wide driver host. Devices are named by the
// path of their device interface.
namespace tq::driverhost {

// Null when no device of the host has that path.
TQ_DRIVERHOST_API std::optional<device_view> view_device(std::string_view path);
TQ_DRIVERHOST_API bool set_device_hooks(std::string_view path, const device_hooks& hooks);

// Waits until the host has bound the board of the interface `path` (as
// the registry writes it) and entered its interface (`bound`), or removed
// the device (`!bound`).
TQ_DRIVERHOST_API void wait_for_device(std::string_view path, bool bound);

// Leaves the working state (D0 exit) and prepares the hardware again on the
// same device; requests that arrive meanwhile wait. False when no such device.
TQ_DRIVERHOST_API bool restart_device(std::string_view path);

// Removes every device, then unloads the driver libraries whose devices and
// threads are gone; false when a device is still held (an open file).
TQ_DRIVERHOST_API bool unload();

}  // namespace tq::driverhost
