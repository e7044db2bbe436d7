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
  bool take_as_stored = false;
  std::optional<float> user_frame_rate;
  std::vector<std::int32_t> features;
  std::vector<std::int32_t> compatible_uids;

  const json& meta() const;

};

// Loads a mode file and checks that its names and paths agree.
mode_source load_mode(const std::filesystem::path& root, const std::string& name);

}  // namespace bundlegen
