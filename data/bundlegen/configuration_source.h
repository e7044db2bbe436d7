#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "json_source.h"
#include "mode_source.h"
#include "msgpack_writer.h"

namespace bundlegen {

// data/bundle/configuration.json with the mode files it lists, in stored
// order.
struct configuration_source {
  json_file file;
  std::vector<mode_source> modes;

  const json& groups() const;
  std::vector<std::int32_t> group_ids(const json& group) const;
  const mode_source& mode(std::uint32_t uid) const;
  // The software ids of every group whose allowed uids hold `uid`, in group
  // order.
  std::vector<std::uint32_t> software_ids_allowing(std::uint32_t uid) const;
};

// Loads and checks the sources: software ids pass the library's check,
// every uid a group names is a mode, region and temperature groups hold four
// values.
configuration_source load_configuration(const std::filesystem::path& root);

// "configurations.bin".
bytes build_configuration_list(const configuration_source& source);

// Reads the list back with the library's reader and compares every mode
// entry, flag and group with the sources; refuses a software id whose region
// leaves no picture of a mode it may stream.
void verify_configuration_list(const configuration_source& source, const bytes& record);

}  // namespace bundlegen
