/*
 * Converts GUIDs to and from their braced text; parsing checks the fixed layout first, then reads
 * each hexadecimal group and splits the last two into the Data4 bytes.
 */
#include "tq/win32/guid.h"

#include <cstdio>

namespace tq::win32 {
namespace {

// Each digit moves the value up four bits, so "1f" gives 1 * 16 + 15 = 31. The longest group
// passed here has 12 digits, 48 bits, so the value cannot overflow.
std::optional<std::uint64_t> hex_value(std::string_view digits) {
  std::uint64_t value = 0;
  for (const char c : digits) {
    int digit = 0;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else {
      return std::nullopt;
    }
    value = value * 16 + static_cast<std::uint64_t>(digit);
  }
  return value;
}

}  // namespace

std::string to_string(const GUID& guid) {
  // Room for 38 characters and the terminating null.
  char text[39];
  std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", guid.Data1, guid.Data2,
                guid.Data3, guid.Data4[0], guid.Data4[1], guid.Data4[2], guid.Data4[3], guid.Data4[4], guid.Data4[5],
                guid.Data4[6], guid.Data4[7]);
  return text;
}

std::optional<GUID> parse_guid(std::string_view text) {
  // {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}
  if (text.size() != 38 || text.front() != '{' || text.back() != '}') return std::nullopt;
  if (text[9] != '-' || text[14] != '-' || text[19] != '-' || text[24] != '-') return std::nullopt;
  const auto d1 = hex_value(text.substr(1, 8));
  const auto d2 = hex_value(text.substr(10, 4));
  const auto d3 = hex_value(text.substr(15, 4));
  const auto d4 = hex_value(text.substr(20, 4));
  const auto d5 = hex_value(text.substr(25, 12));
  if (!d1 || !d2 || !d3 || !d4 || !d5) return std::nullopt;
  GUID guid{static_cast<std::uint32_t>(*d1), static_cast<std::uint16_t>(*d2), static_cast<std::uint16_t>(*d3), {}};
  // Bytes follow the text order: 94FC gives 0x94, then 0xFC.
  guid.Data4[0] = static_cast<std::uint8_t>(*d4 >> 8);
  guid.Data4[1] = static_cast<std::uint8_t>(*d4);
  // The shift falls from 40 to 0, so the leftmost pair of digits lands in Data4[2].
  for (int i = 0; i < 6; ++i) guid.Data4[2 + i] = static_cast<std::uint8_t>(*d5 >> (8 * (5 - i)));
  return guid;
}

}  // namespace tq::win32
