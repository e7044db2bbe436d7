#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "tq/usb/usb_types.h"
#include "tq/win32/guid.h"

// Which device interface class each board gets and which function serves it:
// the one table standing in for the installation files that bind devices to
// drivers.
namespace tq::usb {

enum class class_function : std::uint8_t {
  driver_host,  // a driver library run by the driver host
  winusb,       // WinUSB files straight on the device
};

struct usb_id {
  std::uint16_t vendor_id;
  std::uint16_t product_id;
};

struct interface_class {
  tq::win32::GUID guid;
  std::string_view name;
  std::vector<usb_id> boards;
  class_function function;
  std::string_view driver;  // the driver library's name for driver_host classes ("devpipe_driver")
};

inline constexpr tq::win32::GUID kite_interface_guid = {
    0xC46BB87B, 0x7F5F, 0x433F, {0x82, 0xF6, 0x70, 0x76, 0x17, 0xFA, 0xCB, 0xA0}};
inline constexpr tq::win32::GUID lynx_interface_guid = {
    0x23AD67D5, 0x54C9, 0x4EFE, {0xAF, 0xD2, 0xCB, 0x9C, 0xEB, 0x58, 0x80, 0x03}};

TQ_USB_API const std::vector<interface_class>& interface_classes();
// The class of a board, or null when no class names it.
TQ_USB_API const interface_class* class_of(std::uint16_t vendor_id, std::uint16_t product_id);
TQ_USB_API const interface_class* class_by_guid(const tq::win32::GUID& guid);

}  // namespace tq::usb
