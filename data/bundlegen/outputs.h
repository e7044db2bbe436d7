#pragma once

#include <filesystem>
#include <vector>

#include "bundle_members.h"
#include "eeprom_images.h"

namespace bundlegen {

// Writes a file whole, making its folder; throws naming the reason when it
// cannot.
void write_file(const std::filesystem::path& path, const bytes& data);

// A bundle as a zip file and as a directory tree, each read back member by
// member.
void write_bundle_forms(const std::filesystem::path& zip_path, const std::filesystem::path& folder,
                        const member_map& members);

// Everything the build uses, under one output folder:
//   builtin_bundle.zip, bundle_dir/, flags_off_bundle_dir/,
//   eeprom/<image>.<slave hex>.bin, bad/, fuzz_seeds/, manifest.json.
void write_outputs(const std::filesystem::path& out, const configuration_source& source, const member_map& members,
                   const std::vector<eeprom_image>& images);

}  // namespace bundlegen
