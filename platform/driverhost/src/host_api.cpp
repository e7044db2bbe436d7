/*
 * Gives other libraries access to the one pnp_manager of the process. The C linkage keeps the
 * first function's name unmangled, and the test functions forward to the same instance.
 */
#include "pnp_manager.h"
#include "tq/driverhost/host.h"

// The host's entry for the USB layer, and its test API.
extern "C" __attribute__((visibility("default"))) tq::usb::function_host* tq_driverhost_instance(void) {
  return &tq::driverhost::pnp_manager::instance();
}

namespace tq::driverhost {

std::optional<device_view> view_device(std::string_view path) {
  auto device = pnp_manager::instance().find(path);
  if (!device) return std::nullopt;
  return device->view();
}

bool set_device_hooks(std::string_view path, const device_hooks& hooks) {
  auto device = pnp_manager::instance().find(path);
  if (!device) return false;
  // Replaces the earlier hooks as a whole, so passing a default device_hooks turns every fault and
  // delay off again.
  device->set_hooks(hooks);
  return true;
}

void wait_for_device(std::string_view path, bool bound) { pnp_manager::instance().wait_for(path, bound); }

bool restart_device(std::string_view path) { return pnp_manager::instance().restart(path); }

bool unload() { return pnp_manager::instance().unload(); }

}  // namespace tq::driverhost
