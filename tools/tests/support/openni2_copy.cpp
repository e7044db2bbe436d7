#include "openni2_copy.h"

#include <fstream>
#include <iterator>

namespace tools_testing {

openni2_copy::openni2_copy(const std::filesystem::path& openni2_library, const oni_driver& driver) {
  const auto folder = driver_folder();
  std::filesystem::create_directories(folder);
  std::filesystem::copy_file(openni2_library, root_ / "lib" / openni2_library.filename());
  std::filesystem::copy(driver.shipped_folder, folder, std::filesystem::copy_options::recursive);
  std::filesystem::copy_file(driver.plugin, folder / driver.plugin.filename());
  // A link: the client library reads its ini from the folder it was loaded
  // from, the link's.
  std::filesystem::create_directories(folder / "input");
  std::filesystem::create_symlink(std::filesystem::canonical(driver.client_library),
                                  folder / "input" / driver.client_library.filename());
}

openni2_copy::~openni2_copy() {
  std::error_code ignored;
  for (const auto& [path, permissions] : made_read_only_) std::filesystem::permissions(path, permissions, ignored);
}

void openni2_copy::make_driver_folder_read_only() {
  constexpr auto write = std::filesystem::perms::owner_write | std::filesystem::perms::group_write |
                         std::filesystem::perms::others_write;
  auto take_write = [&](const std::filesystem::path& path) {
    const auto permissions = std::filesystem::symlink_status(path).permissions();
    made_read_only_.emplace_back(path, permissions);
    std::filesystem::permissions(path, permissions & ~write);
  };
  // The links (the client library) are left alone: a link has no
  // permissions of its own, and its target is the build's.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(driver_folder())) {
    if (!entry.is_symlink()) take_write(entry.path());
  }
  take_write(driver_folder());
}

std::string openni2_copy::library_folder() const { return (root_ / "lib").string(); }

std::string openni2_copy::read_driver_file(const std::filesystem::path& name) const {
  std::ifstream in(driver_folder() / name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

std::filesystem::path openni2_copy::driver_folder() const { return root_ / "lib" / "OpenNI2" / "Drivers"; }

}  // namespace tools_testing
