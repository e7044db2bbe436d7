/*
 * Builds the Windows-style names of a device from its ids and identity, cleaning the identity
 * first so that it cannot add separators.
 */
#include "tq/usb/identity.h"

#include <cctype>
#include <cstdio>

namespace tq::usb {

std::string safe_identity(std::string_view serial_or_port_path) {
  std::string safe(serial_or_port_path);
  for (char& c : safe) {
    const auto u = static_cast<unsigned char>(c);
    // The unsigned copy makes bytes from 0x80 up compare as large values, so they are replaced
    // too.
    if (u < 0x20 || u > 0x7E || c == '#' || c == '\\' || c == '/') c = '_';
  }
  return safe;
}

std::string interface_path(const tq::win32::GUID& guid, std::uint16_t vendor_id, std::uint16_t product_id,
                           std::string_view identity) {
  char ids[32];
  std::snprintf(ids, sizeof ids, "vid_%04x&pid_%04x", vendor_id, product_id);
  std::string path =
      "\\\\?\\usb#" + std::string(ids) + "#" + safe_identity(identity) + "#" + tq::win32::to_string(guid);
  // The whole path is lowered, identity and GUID included: serial "A/1" ends up as "a_1".
  // instance_id keeps the identity's case.
  for (char& c : path) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return path;
}

std::string instance_id(std::uint16_t vendor_id, std::uint16_t product_id, std::string_view identity) {
  char ids[32];
  std::snprintf(ids, sizeof ids, "USB\\VID_%04X&PID_%04X\\", vendor_id, product_id);
  return ids + safe_identity(identity);
}

}  // namespace tq::usb
