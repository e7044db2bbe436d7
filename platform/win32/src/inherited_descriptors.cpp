#include "tq/win32/inherited_descriptors.h"

#include <dirent.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <optional>
#include <vector>

namespace tq::win32 {
namespace {

// Made at its first use, so a start that runs before this file's static
// objects still finds it.
std::optional<std::vector<int>>& recorded() {
  static std::optional<std::vector<int>> descriptors;
  return descriptors;
}

}  // namespace

void record_inherited_descriptors() {
  // The process's descriptor folder lists every open descriptor, however
  // high; the folder's own descriptor is left out. Without /proc nothing is
  // recorded, and no name can lead to a descriptor either.
  DIR* folder = ::opendir("/proc/self/fd");
  if (folder == nullptr) return;
  std::vector<int> open;
  while (const dirent* entry = ::readdir(folder)) {
    int fd = -1;
    const char* end = entry->d_name + std::strlen(entry->d_name);
    if (std::from_chars(entry->d_name, end, fd).ptr == end && fd != ::dirfd(folder)) open.push_back(fd);
  }
  ::closedir(folder);
  std::sort(open.begin(), open.end());
  recorded() = std::move(open);
}

bool is_inherited_descriptor(int fd) {
  const auto& descriptors = recorded();
  return !descriptors || std::binary_search(descriptors->begin(), descriptors->end(), fd);
}

}  // namespace tq::win32
