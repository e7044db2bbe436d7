#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "tq/win32/win_types.h"

// GUID with its registry text form "{1B36D8FD-5099-42BA-94FC-D272CFED78EC}".
namespace tq::win32 {

struct GUID {
  std::uint32_t Data1;
  std::uint16_t Data2;
  std::uint16_t Data3;
  std::uint8_t Data4[8];

  friend constexpr bool operator==(const GUID& a, const GUID& b) {
    if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
    for (int i = 0; i < 8; ++i) {
      if (a.Data4[i] != b.Data4[i]) return false;
    }
    return true;
  }
};

// Upper-case hexadecimal in braces, as Windows writes it.
TQ_WIN32_API std::string to_string(const GUID& guid);

// Reads the braced form in either case; nullopt for anything else.
TQ_WIN32_API std::optional<GUID> parse_guid(std::string_view text);

}  // namespace tq::win32
