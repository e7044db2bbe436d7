#pragma once

#include <cstdlib>
#include <string>

namespace tq::win32::detail {

inline void append_escaped(std::string& out, const std::string& text) {
  static const char hex[] = "0123456789ABCDEF";
  for (unsigned char c : text) {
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
}

// Makes a Windows object name safe as one file name: characters outside
// [A-Za-z0-9_.-] become %XX (so the mapping is one-to-one and no '/' or '..'
// path step survives), after `prefix`.
//
// Windows names are machine-wide. A non-empty TQ_IPC_SCOPE puts every name
// of a process (and of the children that inherit it) into a namespace of its
// own, written before the name and closed by "%%", which escaping never
// makes. CTest gives each test program its own: each has its own simulated
// bus, so test programs running side by side must not take one another's
// client-library instances.
inline std::string os_object_name(const char* prefix, const std::string& name) {
  std::string out = prefix;
  const char* scope = std::getenv("TQ_IPC_SCOPE");
  if (scope != nullptr && *scope != '\0') {
    append_escaped(out, scope);
    out += "%%";
  }
  append_escaped(out, name);
  return out;
}

}  // namespace tq::win32::detail
