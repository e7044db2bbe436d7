#pragma once

#include <filesystem>
#include <vector>

#include "bundle_members.h"
#include "configuration_source.h"
#include "csv_modes.h"

namespace bundlegen {

// The caller-style fixture: every built-in member, the CSV tables of
// data/csv_modes/ and a configuration list that adds their modes (with a
// handoff prefix, key 39) to the groups of the software ids they name.
// Written as <out>/caller_bundle_dir/ and <out>/caller_bundle.zip.
void write_caller_bundle(const std::filesystem::path& out, const std::vector<csv_mode>& csv_modes,
                         const configuration_source& source, const member_map& members);

}  // namespace bundlegen
