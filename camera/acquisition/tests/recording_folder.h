#pragma once

// Recording writes to "./" and playback lists "./testdata": each test runs in
// a fresh working directory of its own, with the library's lines captured
// (info included) and the old directory restored afterwards.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tessera/testing/log_capture.h"
#include "tessera/testing/scoped_log_level.h"
#include "tq/scoped_working_directory.h"
#include "tq/temp_folder.h"

namespace tessera::testing {

using file_bytes = std::vector<std::uint8_t>;

class recording_folder : public ::testing::Test {
 protected:
  // The bytes of the file at `path`, links followed.
  static file_bytes read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return file_bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  static void write_file(const std::filesystem::path& path, const file_bytes& content) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(content.data()), static_cast<std::streamsize>(content.size()));
  }

  // The names in the working directory, sorted.
  static std::vector<std::string> names() {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(".")) found.push_back(entry.path().filename());
    std::sort(found.begin(), found.end());
    return found;
  }

  tq::testing::temp_folder folder_{"tq_raw_recording"};
  tq::testing::scoped_working_directory inside_{folder_.path()};
  scoped_log_level level_{spdlog::level::info};
  log_capture log_;
};

}  // namespace tessera::testing
