#pragma once

#include <memory>
#include <string>

#include "devpipe/devpipe_ioctl.h"
#include "tq/driverhost/host.h"
#include "tq/usb/setupapi.h"
#include "tq/usb/sim_bus.h"

// Plugs a board for a fuzz target and waits until the driver host has
// bound it: listing the class first starts the host.
namespace devpipe_fuzz {

inline std::string plug_bound(const std::shared_ptr<tq::usb::sim_device>& board, const tq::win32::GUID& guid) {
  using namespace tq::win32;
  tq::usb::sim_bus::instance().journal().set_enabled(false);
  SetupDiDestroyDeviceInfoList(SetupDiGetClassDevsA(&guid, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE));
  const std::string path = tq::usb::sim_bus::instance().plug(board);
  tq::driverhost::wait_for_device(path, true);
  return path;
}

inline const tq::win32::GUID& build_guid(bool mpsoc) {
  static const tq::win32::GUID plain = DEVPIPE_GUID_DEVINTERFACE_DEVPIPE_INIT;
  static const tq::win32::GUID mpsoc_guid = DEVPIPE_GUID_DEVINTERFACE_DEVPIPE_MPSOC_INIT;
  return mpsoc ? mpsoc_guid : plain;
}

}  // namespace devpipe_fuzz
