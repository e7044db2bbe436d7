/*
 * Builds the bytes of a board's USB descriptors from its device_descriptors. The same two
 * builders, for the device and for its configuration, feed both the sysfs blob and the answers to
 * GET_DESCRIPTOR, so the two views of a board agree.
 */
#include "usb_descriptors.h"

namespace sim::usbdev {
namespace {

// USB sends 16-bit fields low byte first: 0x0200 becomes 00 02.
void put16(std::vector<std::uint8_t>& out, std::uint16_t value) {
  out.push_back(static_cast<std::uint8_t>(value & 0xFF));
  out.push_back(static_cast<std::uint8_t>(value >> 8));
}

// The transfer type as the low two bits of an endpoint's bmAttributes.
std::uint8_t attributes_of(tq::usb::transfer_type type) {
  switch (type) {
    case tq::usb::transfer_type::control:
      return 0;
    case tq::usb::transfer_type::isochronous:
      return 1;
    case tq::usb::transfer_type::bulk:
      return 2;
    case tq::usb::transfer_type::interrupt:
      return 3;
  }
  return 2;
}

std::vector<std::uint8_t> device_descriptor(const tq::usb::device_descriptors& d) {
  std::vector<std::uint8_t> out{18, 1};
  put16(out, d.speed == tq::usb::usb_speed::super ? 0x0300 : 0x0200);
  out.insert(out.end(), {0, 0, 0, d.max_packet_size0});
  put16(out, d.vendor_id);
  put16(out, d.product_id);
  put16(out, d.bcd_device);
  // A string index of 0 means there is no such string; only the serial can have one.
  out.insert(out.end(), {0, 0, static_cast<std::uint8_t>(d.serial.empty() ? 0 : serial_string_index), 1});
  return out;
}

std::vector<std::uint8_t> configuration_descriptor(const tq::usb::device_descriptors& d) {
  const auto endpoints = static_cast<std::uint8_t>(d.endpoints.size());
  std::vector<std::uint8_t> out{9, 2};
  // The total covers the configuration, the interface and 7 bytes for each endpoint: two endpoints
  // give 9 + 9 + 14 = 32. It must change along with anything added below.
  put16(out, static_cast<std::uint16_t>(9 + 9 + 7 * endpoints));
  out.insert(out.end(), {1, 1, 0, 0x80, 250});
  out.insert(out.end(),
             {9, 4, 0, 0, endpoints, d.interface_class, d.interface_subclass, d.interface_protocol, 0});
  for (const auto& e : d.endpoints) {
    out.insert(out.end(), {7, 5, e.address, attributes_of(e.type)});
    put16(out, e.max_packet_size);
    out.push_back(e.interval);
  }
  return out;
}

// Each character takes two bytes after the 2-byte header, so "AB1" has a length of 8. The cast to
// an unsigned byte keeps a negative char from being sign-extended.
std::vector<std::uint8_t> string_descriptor(const std::string& text) {
  std::vector<std::uint8_t> out{static_cast<std::uint8_t>(2 + 2 * text.size()), 3};
  for (const char c : text) put16(out, static_cast<std::uint8_t>(c));
  return out;
}

}  // namespace

std::vector<std::uint8_t> sysfs_descriptors(const tq::usb::device_descriptors& d) {
  auto out = device_descriptor(d);
  const auto config = configuration_descriptor(d);
  out.insert(out.end(), config.begin(), config.end());
  return out;
}

// The high byte of the value is the type and the low byte the index: 0x0303 asks for string 3, the
// serial, which exists only when the board has one.
std::optional<std::vector<std::uint8_t>> get_descriptor(const tq::usb::device_descriptors& d, std::uint16_t value) {
  const auto type = static_cast<std::uint8_t>(value >> 8);
  const auto index = static_cast<std::uint8_t>(value & 0xFF);
  if (type == 1) return device_descriptor(d);
  if (type == 2 && index == 0) return configuration_descriptor(d);
  if (type == 3 && index == 0) return std::vector<std::uint8_t>{4, 3, 0x09, 0x04};  // US English only
  if (type == 3 && index == serial_string_index && !d.serial.empty()) return string_descriptor(d.serial);
  return std::nullopt;
}

const char* sysfs_speed(tq::usb::usb_speed speed) {
  switch (speed) {
    case tq::usb::usb_speed::low:
      return "1.5";
    case tq::usb::usb_speed::full:
      return "12";
    case tq::usb::usb_speed::high:
      return "480";
    case tq::usb::usb_speed::super:
      return "5000";
  }
  return "480";
}

}  // namespace sim::usbdev
