#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tq/win32/win_types.h"

// What every USB backend (libusb, the simulated bus) and its users share:
// descriptors, setup packets and transfer results.
#define TQ_USB_API __attribute__((visibility("default")))

namespace tq::usb {

enum class usb_speed : std::uint8_t { low, full, high, super };
enum class transfer_type : std::uint8_t { control, isochronous, bulk, interrupt };

struct endpoint_descriptor {
  std::uint8_t address = 0;  // bit 7 set: IN
  transfer_type type = transfer_type::bulk;
  std::uint16_t max_packet_size = 512;
  std::uint8_t interval = 0;

  bool is_in() const { return (address & 0x80) != 0; }
  bool operator==(const endpoint_descriptor&) const = default;
};

// One configuration with interface 0, alternate setting 0: all our boards
// have just that.
struct device_descriptors {
  std::uint16_t vendor_id = 0;
  std::uint16_t product_id = 0;
  std::uint16_t bcd_device = 0;
  std::string serial;  // the serial-number string; empty when the device has none
  usb_speed speed = usb_speed::high;
  std::uint8_t max_packet_size0 = 64;
  std::uint8_t interface_class = 0xFF;
  std::uint8_t interface_subclass = 0;
  std::uint8_t interface_protocol = 0;
  std::vector<endpoint_descriptor> endpoints;  // of interface 0
};

struct setup_packet {
  std::uint8_t request_type = 0;  // bit 7 set: device to host
  std::uint8_t request = 0;
  std::uint16_t value = 0;
  std::uint16_t index = 0;
  std::uint16_t length = 0;

  bool is_in() const { return (request_type & 0x80) != 0; }
  bool operator==(const setup_packet&) const = default;
};

// The request types of vendor requests: host to device and device to host.
inline constexpr std::uint8_t vendor_out = 0x40;
inline constexpr std::uint8_t vendor_in = 0xC0;

enum class transfer_status : std::uint8_t {
  ok,
  timeout,
  stall,
  io_error,
  no_device,
  access_denied,
  busy,
  not_found,
  bad_handle,
  cancelled,
};

struct transfer_result {
  transfer_status status = transfer_status::ok;
  std::size_t transferred = 0;

  bool ok() const { return status == transfer_status::ok; }
};

// Win32 error of a backend status: time-out 121, stall or I/O error 31, no
// device 1167, access denied or busy 5, not found 2, bad handle 6, cancelled
// 995, ok 0.
TQ_USB_API tq::win32::DWORD win32_error(transfer_status status);

// "ok", "timeout", "stall", ... as the journal writes them.
TQ_USB_API const char* to_string(transfer_status status);

inline constexpr std::uint16_t vkr_vendor_id = 0x7E2B;

}  // namespace tq::usb
