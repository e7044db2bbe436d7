/*
 * Works on paths purely as text, without asking the file system. Both slash kinds separate parts
 * on input; joining adds a backslash, while the native and shown forms use '/'.
 */
#include "tq/win32/path_text.h"

#include <algorithm>

namespace tq::win32 {

bool is_separator(char c) { return c == '\\' || c == '/'; }

// A colon in second place is enough, so "C:name" counts as absolute too.
bool is_absolute_path(std::string_view path) {
  return (!path.empty() && is_separator(path[0])) || (path.size() >= 2 && path[1] == ':');
}

// Keeps the trailing separator, so join_path adds none; a bare name gives an empty folder.
std::string folder_of(std::string_view path) {
  for (std::size_t i = path.size(); i > 0; --i) {
    if (is_separator(path[i - 1])) return std::string(path.substr(0, i));
  }
  return {};
}

std::string join_path(std::string_view folder, std::string_view name) {
  std::string joined(folder);
  if (!folder.empty() && !is_separator(folder.back())) joined += '\\';
  joined += name;
  return joined;
}

std::string native_path(std::string_view path) {
  std::string native(path);
  for (char& c : native) {
    if (c == '\\') c = '/';
  }
  return native;
}

// Drops empty and "." parts but keeps "..": ".\a\\b\" becomes "a/b/".
std::string shown_path(std::string_view path) {
  const std::string native = native_path(path);
  std::string shown = native.starts_with('/') ? "/" : "";
  for (std::size_t start = 0; start < native.size();) {
    const std::size_t end = std::min(native.find('/', start), native.size());
    const std::string_view part = std::string_view(native).substr(start, end - start);
    if (!part.empty() && part != ".") {
      if (!shown.empty() && shown.back() != '/') shown += '/';
      shown += part;
    }
    start = end + 1;
  }
  if (native.ends_with('/') && !shown.ends_with('/')) shown += '/';
  // A lone "." leaves nothing to show and is returned as it was.
  return shown.empty() ? native : shown;
}

}  // namespace tq::win32
