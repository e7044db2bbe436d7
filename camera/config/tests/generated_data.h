#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "source_paths.h"

// The generator's outputs of this build and the manifest that describes
// them; the tests take every figure of the bundle from the manifest.
namespace tessera::testing {

inline std::filesystem::path data_dir() { return TQ_DATA_DIR; }

inline std::vector<std::uint8_t> file_bytes(const std::filesystem::path& path) {
  std::ifstream stream(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
}

// Every regular file under `root`, by its path from there, with its bytes.
inline std::map<std::string, std::vector<std::uint8_t>> tree_of(const std::filesystem::path& root) {
  std::map<std::string, std::vector<std::uint8_t>> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    if (entry.is_regular_file()) {
      files[std::filesystem::relative(entry.path(), root).string()] = file_bytes(entry.path());
    }
  }
  return files;
}

inline const nlohmann::json& manifest() {
  static const nlohmann::json document = nlohmann::json::parse(file_bytes(data_dir() / "manifest.json"));
  return document;
}

}  // namespace tessera::testing
