/*
 * Asks the simulated bus's fault plan about one platform call; each query counts against the
 * matching faults.
 */
#include "call_faults.h"

#include "tq/usb/sim_bus.h"
#include "tq/win32/handles.h"

namespace tq::usb {

bool call_fails(const std::string& device, platform_call call) {
  const auto error = sim_bus::instance().faults().take_call(device, call);
  if (error) tq::win32::SetLastError(*error);
  return error.has_value();
}

}  // namespace tq::usb
