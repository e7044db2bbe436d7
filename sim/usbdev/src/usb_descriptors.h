#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "tq/usb/usb_types.h"

// The standard descriptors of a simulated board as a USB device sends them:
// what sysfs's "descriptors" file holds and what GET_DESCRIPTOR answers.
namespace sim::usbdev {

inline constexpr std::uint8_t serial_string_index = 3;

// The device descriptor, then configuration 1 with interface 0 and its
// endpoints.
std::vector<std::uint8_t> sysfs_descriptors(const tq::usb::device_descriptors& d);

// The answer to a standard GET_DESCRIPTOR request (wValue: type and index),
// or nothing when the device has no such descriptor (a stall).
std::optional<std::vector<std::uint8_t>> get_descriptor(const tq::usb::device_descriptors& d, std::uint16_t value);

// The sysfs "speed" attribute in Mbit/s.
const char* sysfs_speed(tq::usb::usb_speed speed);

}  // namespace sim::usbdev
