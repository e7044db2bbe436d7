/*
 * Holds the fixed table that ties USB ids to interface classes, and the two lookups into it. The
 * class function decides whether a board is served by WinUSB files or by the driver host, for
 * which the last field names the driver.
 */
#include "tq/usb/interface_classes.h"

#include "devpipe/devpipe_ioctl.h"

namespace tq::usb {

const std::vector<interface_class>& interface_classes() {
  // Never destroyed: the driver host keeps pointers into it, and boards may
  // arrive while statics are destroyed at exit.
  static const auto* classes = new std::vector<interface_class>{
      {DEVPIPE_GUID_DEVINTERFACE_DEVPIPE_INIT,
       "GUID_DEVINTERFACE_DEVPIPE",
       {{vkr_vendor_id, 0x8011}},
       class_function::driver_host,
       "devpipe_driver"},
      {DEVPIPE_GUID_DEVINTERFACE_DEVPIPE_MPSOC_INIT,
       "GUID_DEVINTERFACE_DEVPIPE_MPSOC",
       {{vkr_vendor_id, 0x0C57}},
       class_function::driver_host,
       "devpipe_driver_mpsoc"},
      {kite_interface_guid, "KITE", {{vkr_vendor_id, 0x01B1}}, class_function::winusb, {}},
      {lynx_interface_guid,
       "GUID_DEVINTERFACE_LYNX",
       {{vkr_vendor_id, 0x0B90}, {vkr_vendor_id, 0x0CD4}},
       class_function::winusb,
       {}},
  };
  return *classes;
}

// Both ids must match one board of a class; the first such class wins. The pointer stays valid for
// the life of the process, and null means the board belongs to no class.
const interface_class* class_of(std::uint16_t vendor_id, std::uint16_t product_id) {
  for (const auto& cls : interface_classes()) {
    for (const auto& board : cls.boards) {
      if (board.vendor_id == vendor_id && board.product_id == product_id) return &cls;
    }
  }
  return nullptr;
}

const interface_class* class_by_guid(const tq::win32::GUID& guid) {
  for (const auto& cls : interface_classes()) {
    if (cls.guid == guid) return &cls;
  }
  return nullptr;
}

}  // namespace tq::usb
