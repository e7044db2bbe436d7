/*
 * Loads the modes whose geometry and registers come from CSV tables, and checks them against the
 * built-in configuration. For each listed mode, load_csv_modes() collects the four tables under
 * their bundle member names, then checks the register map, builds the mode entry and reads the
 * meta table. The first listed software id stands for the mode: it picks both the sensor for the
 * register check and the family. The results are what write_caller_bundle() adds to the bundle.
 */
#include "csv_modes.h"

#include <algorithm>
#include <sstream>

#include "config/mode_tables.h"
#include "sensor_maps.h"
#include "sequence_check.h"
#include "source_error.h"

namespace bundlegen {
namespace {

// Appended to a mode's file stem. load_csv_modes() later asks for the meta and register map tables
// by these exact suffixes, and its at() throws if one is dropped here.
constexpr const char* table_suffixes[] = {".01.sensor_and_illumination_config.csv", ".02.backend_config.csv",
                                          ".meta.csv", ".minimal_regmap.csv"};

// Returns the part after the folder, so csv_modes/abc gives abc. Refusing ".." keeps the stem,
// which becomes part of a file path, from climbing out of the folder.
std::string prefix_file(const json_file& file, const json& entry) {
  const auto prefix = require_text(file, entry, "csv_handoffs_prefix");
  if (prefix.rfind(std::string(csv_folder) + "/", 0) != 0 || prefix.find("..") != std::string::npos) {
    throw source_error(file.name, "csv_handoffs_prefix", "must name a file of " + std::string(csv_folder) + "/");
  }
  return prefix.substr(std::string(csv_folder).size() + 1);
}

std::istringstream text_of(const bytes& table) { return std::istringstream(std::string(table.begin(), table.end())); }

// The mode's register map, read as the library reads it, holds only
// registers of the sensor its software ids carry.
void check_csv_register_map(std::uint32_t software_id, const std::string& table_name, const bytes& table,
                            sensor_maps& maps) {
  auto text = text_of(table);
  tq720_error_details_t error{};
  const auto [ok, definitions] = tessera::read_register_map(text, &error);
  if (!ok) {
    throw source_error(table_name, "(table)", error.message);
  }
  check_register_definitions(table_name, "(table)", definitions, maps.of(software_id), std::nullopt);
}

tessera::mode_meta_data_t read_csv_meta(const std::string& table_name, const bytes& table, std::uint32_t uid) {
  auto text = text_of(table);
  tq720_error_details_t error{};
  auto [ok, meta] = tessera::read_meta_table(text, &error);
  if (!ok) {
    throw source_error(table_name, "(table)", error.message);
  }
  if (meta.uid != uid) {
    throw source_error(table_name, "uid", "differs from the mode's uid");
  }
  return meta;
}

// The family folder of the built-in modes the software id may stream.
std::string family_streaming(const configuration_source& source, const json_file& file, std::uint32_t software_id) {
  // The first built-in mode in list order that allows the id decides the family.
  for (const auto& mode : source.modes) {
    const auto ids = source.software_ids_allowing(mode.uid);
    if (std::find(ids.begin(), ids.end(), software_id) != ids.end()) {
      return mode.family;
    }
  }
  throw source_error(file.name, "software_ids", "no built-in mode shares these software ids");
}

// A mode entry without sequence sources: only the list fields.
mode_source csv_mode_source(json_file file, std::string family) {
  mode_source mode;
  const auto& entry = file.document;
  mode.uid = static_cast<std::uint32_t>(to_int32(file, require(file, entry, "uid"), "uid"));
  mode.family = std::move(family);
  mode.name = require_text(file, entry, "name");
  mode.take_as_stored = require_bool(file, entry, "take_as_stored");
  mode.features = to_int32_list(file, require(file, entry, "features"), "features");
  mode.compatible_uids = to_int32_list(file, require(file, entry, "compatible_uids"), "compatible_uids");
  // Left empty when absent; expected_entry() then expects the largest float.
  if (entry.contains("user_frame_rate")) {
    mode.user_frame_rate = to_float(file, entry.at("user_frame_rate"), "user_frame_rate");
  }
  // Moved last, because entry refers into this file's document and the calls above still use both.
  mode.file = std::move(file);
  return mode;
}

}  // namespace

std::vector<csv_mode> load_csv_modes(const std::filesystem::path& csv_sources, const configuration_source& source) {
  const auto modes_file = load_json(csv_sources, "modes.json");
  // One instance serves all modes; its root is the folder above the CSV sources.
  sensor_maps maps{csv_sources.parent_path(), {}};
  std::vector<csv_mode> modes;
  for (const auto& listed : require(modes_file, modes_file.document, "modes")) {
    const auto& entry = require(modes_file, listed, "entry");
    const auto stem = prefix_file(modes_file, entry);
    csv_mode mode;
    for (const auto* suffix : table_suffixes) {
      const auto table = read_bytes(csv_sources / (stem + suffix));
      if (table.empty()) {
        throw source_error(stem + suffix, "(file)", "is missing or empty");
      }
      // The key is the member name, such as csv_modes/abc.meta.csv, while the file is read from
      // csv_sources without that folder name.
      mode.tables[std::string(csv_folder) + "/" + stem + suffix] = table;
    }
    mode.software_ids = require(modes_file, listed, "software_ids");
    const auto software_id = static_cast<std::uint32_t>(to_int32(modes_file, mode.software_ids.at(0), "software_ids"));
    const auto table_of = [&](const char* suffix) -> const bytes& {
      return mode.tables.at(std::string(csv_folder) + "/" + stem + suffix);
    };
    check_csv_register_map(software_id, stem + ".minimal_regmap.csv", table_of(".minimal_regmap.csv"), maps);
    // The entry gets a json_file of its own, so it can be packed like a loaded mode file, and its
    // errors show the stem beside the file name.
    mode.mode = csv_mode_source(json_file{modes_file.name + " (" + stem + ")", {}, entry},
                                family_streaming(source, modes_file, software_id));
    // Follows the mode entry, whose uid the meta table must repeat.
    mode.meta = read_csv_meta(stem + ".meta.csv", table_of(".meta.csv"), mode.mode.uid);
    modes.push_back(std::move(mode));
  }
  return modes;
}

}  // namespace bundlegen
