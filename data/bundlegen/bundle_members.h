#pragma once

#include <filesystem>
#include <map>
#include <string>

#include "configuration_source.h"
#include "msgpack_writer.h"

namespace bundlegen {

// Every member of the bundle by path; the map keeps them sorted by path.
using member_map = std::map<std::string, bytes>;

// The documents copied into the bundle as they are.
inline constexpr const char* copied_documents[] = {
    "rangescope_core_presets.json", "tq280_filter_presets.json", "tq720_filter_presets.json"};

// Builds the whole bundle from data/bundle/, reading every record back.
member_map build_bundle_members(const std::filesystem::path& root, const configuration_source& source,
                                const std::string& version_text);

}  // namespace bundlegen
