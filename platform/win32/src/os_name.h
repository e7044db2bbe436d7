#pragma once

#include <string>

namespace tq::win32::detail {

// Makes a Windows object name safe as one file name: characters outside
// [A-Za-z0-9_.-] become %XX (so the mapping is one-to-one and no '/' or '..'
// path step survives), after `prefix`.
inline std::string os_object_name(const char* prefix, const std::string& name) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out = prefix;
  for (unsigned char c : name) {
    const bool safe = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                      c == '.' || c == '-';
    if (safe) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

}  // namespace tq::win32::detail
