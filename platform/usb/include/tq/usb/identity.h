#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "tq/usb/usb_types.h"
#include "tq/win32/guid.h"

// The Windows-style names of a device interface, in the forms the callers
// compare: path `\\?\usb#vid_7e2b&pid_8011#<serial>#{<guid>}` in lower case
// and instance id `USB\VID_7E2B&PID_8011\<serial>`.
namespace tq::usb {

// Characters outside printable ASCII, '#', '\' and '/' become '_'.
TQ_USB_API std::string safe_identity(std::string_view serial_or_port_path);

TQ_USB_API std::string interface_path(const tq::win32::GUID& guid, std::uint16_t vendor_id, std::uint16_t product_id,
                                      std::string_view identity);
TQ_USB_API std::string instance_id(std::uint16_t vendor_id, std::uint16_t product_id, std::string_view identity);

}  // namespace tq::usb
