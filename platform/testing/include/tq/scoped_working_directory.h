#pragma once

// Code that names files relative to the working directory (recordings,
// playback folders, relative patterns) is tested in a folder of its own: the
// object moves the process there and moves it back when it goes, also when
// the test fails on the way. The working directory is the process's, so no
// other thread may rely on it meanwhile.

#include <filesystem>
#include <system_error>

namespace tq::testing {

class scoped_working_directory {
 public:
  // Throws std::filesystem::filesystem_error when `folder` cannot be entered.
  explicit scoped_working_directory(const std::filesystem::path& folder) : previous_(std::filesystem::current_path()) {
    std::filesystem::current_path(folder);
  }
  ~scoped_working_directory() {
    std::error_code ignored;
    std::filesystem::current_path(previous_, ignored);
  }
  scoped_working_directory(const scoped_working_directory&) = delete;
  scoped_working_directory& operator=(const scoped_working_directory&) = delete;

 private:
  std::filesystem::path previous_;
};

}  // namespace tq::testing
