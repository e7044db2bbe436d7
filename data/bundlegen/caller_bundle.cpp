#include "caller_bundle.h"

#include <algorithm>
#include <sstream>

#include "config/mode_tables.h"
#include "outputs.h"
#include "sensor_maps.h"
#include "sequence_check.h"
#include "source_error.h"

namespace bundlegen {
namespace {

constexpr const char* csv_folder = "csv_modes";
constexpr const char* table_suffixes[] = {".01.sensor_and_illumination_config.csv", ".02.backend_config.csv",
                                          ".meta.csv", ".minimal_regmap.csv"};

std::string prefix_file(const json_file& file, const json& entry) {
  const auto prefix = require_text(file, entry, "csv_handoffs_prefix");
  if (prefix.rfind(std::string(csv_folder) + "/", 0) != 0 || prefix.find("..") != std::string::npos) {
    throw source_error(file.name, "csv_handoffs_prefix", "must name a file of " + std::string(csv_folder) + "/");
  }
  return prefix.substr(std::string(csv_folder).size() + 1);
}

// Adds the mode's uid to every uid group that holds one of its software ids.
void allow_mode(configuration_source& caller, const json_file& file, const json& mode, const json& uid) {
  bool placed = false;
  for (auto& group : caller.file.document.at("software_id_groups")) {
    const auto group_ids = caller.group_ids(group);
    for (const auto& id : caller.group_ids(json{{"software_ids", mode.at("software_ids")}})) {
      if (group.contains("uids") && std::find(group_ids.begin(), group_ids.end(), id) != group_ids.end()) {
        group["uids"].push_back(uid);
        placed = true;
        break;
      }
    }
  }
  if (!placed) {
    throw source_error(file.name, "software_ids", "no uid group holds these software ids");
  }
}

// The mode's register map, read as the library reads it, holds only
// registers of the sensor its software ids carry.
void check_csv_register_map(const json_file& file, const json& mode, const std::string& table_name,
                            const bytes& table, sensor_maps& maps) {
  std::istringstream text(std::string(table.begin(), table.end()));
  tq720_error_details_t error{};
  const auto [ok, definitions] = tessera::read_register_map(text, &error);
  if (!ok) {
    throw source_error(table_name, "(table)", error.message);
  }
  const auto software_id = to_int32(file, require(file, mode, "software_ids").at(0), "software_ids");
  check_register_definitions(table_name, "(table)", definitions, maps.of(static_cast<std::uint32_t>(software_id)),
                             std::nullopt);
}

// A mode entry without sequence sources: only the list fields.
mode_source csv_mode(json_file file) {
  mode_source mode;
  const auto& entry = file.document;
  mode.uid = static_cast<std::uint32_t>(to_int32(file, require(file, entry, "uid"), "uid"));
  mode.name = require_text(file, entry, "name");
  mode.take_as_stored = require_bool(file, entry, "take_as_stored");
  mode.features = to_int32_list(file, require(file, entry, "features"), "features");
  mode.compatible_uids = to_int32_list(file, require(file, entry, "compatible_uids"), "compatible_uids");
  if (entry.contains("user_frame_rate")) {
    mode.user_frame_rate = to_float(file, entry.at("user_frame_rate"), "user_frame_rate");
  }
  mode.file = std::move(file);
  return mode;
}

}  // namespace

void write_caller_bundle(const std::filesystem::path& out, const std::filesystem::path& csv_sources,
                         const configuration_source& source, const member_map& members) {
  const auto modes_file = load_json(csv_sources, "modes.json");
  auto caller = source;
  auto caller_members = members;
  sensor_maps maps{csv_sources.parent_path(), {}};
  for (const auto& mode : require(modes_file, modes_file.document, "modes")) {
    const auto& entry = require(modes_file, mode, "entry");
    const auto stem = prefix_file(modes_file, entry);
    for (const auto* suffix : table_suffixes) {
      const auto table = read_bytes(csv_sources / (stem + suffix));
      if (table.empty()) {
        throw source_error(stem + suffix, "(file)", "is missing or empty");
      }
      caller_members[std::string(csv_folder) + "/" + stem + suffix] = table;
    }
    check_csv_register_map(modes_file, mode, stem + ".minimal_regmap.csv",
                           caller_members.at(std::string(csv_folder) + "/" + stem + ".minimal_regmap.csv"), maps);
    allow_mode(caller, modes_file, mode, require(modes_file, entry, "uid"));
    caller.modes.push_back(csv_mode(json_file{modes_file.name + " (" + stem + ")", {}, entry}));
  }
  const auto list = build_configuration_list(caller);
  verify_configuration_list(caller, list);
  caller_members["configurations.bin"] = list;
  write_bundle_forms(out / "caller_bundle.zip", out / "caller_bundle_dir", caller_members);
}

}  // namespace bundlegen
