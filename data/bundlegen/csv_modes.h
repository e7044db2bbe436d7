#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "bundle_members.h"
#include "config/records/mode_meta_data.h"
#include "configuration_source.h"
#include "mode_source.h"

namespace bundlegen {

// The folder of a caller's CSV tables, beside the bundle sources and inside
// the caller-style bundle.
inline constexpr const char* csv_folder = "csv_modes";

// One mode of csv_modes/modes.json: its configuration-list fields and the
// family whose modules stream it, the software ids it names, its four tables
// by bundle member name, and its meta table as the library reads it.
struct csv_mode {
  mode_source mode;
  json software_ids;
  member_map tables;
  tessera::mode_meta_data_t meta;
};

// Reads every mode of modes.json with its tables. A missing or empty table,
// a register map naming a register its sensor lacks, a meta table the
// library cannot read or whose uid is another, or software ids no
// built-in mode shares are source errors.
std::vector<csv_mode> load_csv_modes(const std::filesystem::path& csv_sources, const configuration_source& source);

}  // namespace bundlegen
