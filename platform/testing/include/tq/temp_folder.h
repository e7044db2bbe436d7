#pragma once

// A fresh folder of its own under the system's temporary folder, removed with
// everything in it when the object goes: one per test, fixture or fuzz run,
// so parallel runs never share files.

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>

#include <stdlib.h>

namespace tq::testing {

// A size just above 4 GiB: a reader that keeps a file's size in 32 bits
// sees a few hundred bytes.
inline constexpr std::uintmax_t past_4_gib = (std::uintmax_t{1} << 32) + 1000;

class temp_folder {
 public:
  // Named <prefix>_XXXXXX with a unique tail; throws std::system_error when
  // the folder cannot be made.
  explicit temp_folder(std::string_view prefix = "tq_test") {
    std::string pattern = (std::filesystem::temp_directory_path() / (std::string(prefix) + "_XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) {
      throw std::system_error(errno, std::generic_category(), "mkdtemp " + pattern);
    }
    path_ = pattern;
  }
  ~temp_folder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  temp_folder(const temp_folder&) = delete;
  temp_folder& operator=(const temp_folder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::filesystem::path& name) const { return path_ / name; }

  // Makes the file `name` `size` bytes long, all of it a hole: a sparse file
  // of gigabytes takes no room on the disk. Returns its path.
  std::filesystem::path sparse(const std::filesystem::path& name, std::uintmax_t size) const {
    const auto file = write(name, {});
    std::filesystem::resize_file(file, size);
    return file;
  }

  // Writes `bytes` as the file `name`, making the folders on its way;
  // returns its path.
  std::filesystem::path write(const std::filesystem::path& name, std::string_view bytes) const {
    const auto file = path_ / name;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
    return file;
  }

 private:
  std::filesystem::path path_;
};

}  // namespace tq::testing
