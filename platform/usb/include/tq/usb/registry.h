#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tq/usb/device_file.h"
#include "tq/usb/usb_device.h"
#include "tq/win32/guid.h"

// The device registry: one ordered list of the present device interfaces,
// read by SetupAPI, the driver host and the OpenNI2 USB listing alike, so a
// device index and a URI always name the same board. Order is arrival order;
// devices present when a backend starts arrive in bus and port order.
namespace tq::usb {

struct interface_entry {
  tq::win32::GUID interface_guid{};
  std::string path;         // lower case, see identity.h
  std::string instance_id;  // upper case
  std::uint16_t vendor_id = 0;
  std::uint16_t product_id = 0;
  std::string serial;  // the identity in path and instance id
  std::shared_ptr<usb_device> device;
  std::shared_ptr<file_opener> opener;
};

// Fills path, instance id, ids and serial of an entry for `device` in the
// class `guid`; the caller adds the opener.
TQ_USB_API interface_entry make_interface_entry(const tq::win32::GUID& guid, std::shared_ptr<usb_device> device);

// A snapshot of the present interfaces in order.
TQ_USB_API std::vector<interface_entry> present_interfaces();
// Compared without regard to case, as Windows compares paths.
TQ_USB_API std::optional<interface_entry> find_interface(std::string_view path);

// Enters an interface (its arrival is reported afterwards on the event
// thread); an entry with the same path is replaced. Removal takes it out at
// once and reports it afterwards.
TQ_USB_API void add_interface(interface_entry entry);
TQ_USB_API void remove_interface(std::string_view path);

}  // namespace tq::usb
