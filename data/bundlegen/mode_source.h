#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "json_source.h"

namespace bundlegen {

// One mode file of data/bundle/modes/<family>/.
struct mode_source {
  json_file file;
  std::uint32_t uid = 0;
  std::string family;
  std::string name;
  std::string sequence_file_name;    // "ID_<code>_<UID4>_<name>.bin"
  std::vector<std::string> folders;  // "<family>/<driver…>/<light source>"
  bool take_as_stored = false;
  std::optional<float> user_frame_rate;
  std::vector<std::int32_t> features;
  std::vector<std::int32_t> compatible_uids;

  const json& meta() const;
  const json& actions() const;
};

// Loads a mode file and checks that its names, paths and folders agree.
mode_source load_mode(const std::filesystem::path& root, const std::string& name);

// The driver folder of an illumination folder: everything but the family
// and the light source ("tq720a/720ES2/LDX3/vcsel940a" → "tq720a/720ES2/LDX3").
std::string driver_folder(const std::string& illumination_folder);

}  // namespace bundlegen
