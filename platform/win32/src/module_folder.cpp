#include "tq/win32/module_folder.h"

#include <dlfcn.h>
#include <link.h>

#include <filesystem>
#include <system_error>

namespace tq::win32 {
namespace {

// The name the dynamic loader recorded for the object: the path it was
// loaded by (rpath folder plus file name, or the path given to dlopen), with
// no link resolved. The main program has an empty name there.
std::string loaded_name(const void* address) {
  Dl_info info{};
  struct link_map* map = nullptr;
  if (::dladdr1(address, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) == 0) return {};
  if (map != nullptr && map->l_name != nullptr && map->l_name[0] != '\0') return map->l_name;
  std::error_code error;
  const auto program = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::string() : program.string();
}

}  // namespace

std::string module_folder_of(const void* address) {
  const std::string name = loaded_name(address);
  if (name.empty()) return {};
  std::error_code error;
  std::filesystem::path path = std::filesystem::absolute(name, error);
  if (error) return {};
  return path.lexically_normal().parent_path().string();
}

}  // namespace tq::win32
