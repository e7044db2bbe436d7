#include "tq/win32/path_text.h"

namespace tq::win32 {

bool is_separator(char c) { return c == '\\' || c == '/'; }

bool is_absolute_path(std::string_view path) {
  return (!path.empty() && is_separator(path[0])) || (path.size() >= 2 && path[1] == ':');
}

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

}  // namespace tq::win32
