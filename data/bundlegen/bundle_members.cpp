#include "bundle_members.h"

#include <set>

#include <fmt/format.h>

#include "mode_summary.h"
#include "source_error.h"
#include "stored_records.h"
#include "zip_writer.h"

namespace bundlegen {
namespace {

bytes text_bytes(const std::string& text) { return bytes(text.begin(), text.end()); }

void add_mode_files(member_map& members, const mode_source& mode) {
  const auto sequence = sequence_record(mode.file, mode.meta(), mode.actions());
  verify_sequence_record(mode.file, mode.meta(), mode.actions(), sequence);
  const auto stem = mode.sequence_file_name.substr(0, mode.sequence_file_name.size() - 4);
  const auto hash_line = fmt::format("{:08x}  {}\n", crc32_of(mode.file.bytes), mode.file.name);
  for (const auto& folder : mode.folders) {
    members[folder + "/" + mode.sequence_file_name] = sequence;
    members[folder + "/" + stem + ".json"] = text_bytes(timing_summary(mode));
    members[folder + "/" + stem + ".txt"] = text_bytes(hash_line);
  }
}

void add_stop_sequences(member_map& members, const std::filesystem::path& root, const configuration_source& source) {
  std::map<std::string, std::set<std::string>> driver_folders;
  for (const auto& mode : source.modes) {
    for (const auto& folder : mode.folders) {
      driver_folders[mode.family].insert(driver_folder(folder));
    }
  }
  for (const auto& [family, folders] : driver_folders) {
    const auto stop = load_json(root, "stop/" + family + ".json");
    const auto& meta = require(stop, stop.document, "meta");
    const auto& actions = require(stop, stop.document, "actions");
    const auto record = sequence_record(stop, meta, actions);
    verify_sequence_record(stop, meta, actions, record);
    for (const auto& folder : folders) {
      members[folder + "/STOP_SEQUENCE.bin"] = record;
    }
  }
}

void add_fallbacks(member_map& members, const std::filesystem::path& root, const configuration_source& source) {
  const auto production = load_json(root, "production.json");
  const auto production_bytes = production_record(production, production.document);
  verify_production_record(production, production.document, production_bytes);
  members[require_text(source.file, source.file.document, "production_fallback")] = production_bytes;

  std::set<std::string> families;
  for (const auto& mode : source.modes) {
    families.insert(mode.family);
  }
  for (const auto& family : families) {
    const auto name = family + "/calibration.json";
    if (!std::filesystem::exists(root / name)) {
      continue;
    }
    const auto calibration = load_json(root, name);
    const auto record = calibration_record(calibration, calibration.document);
    verify_calibration_record(calibration, calibration.document, record);
    members[family + "/calibration.bin"] = record;
  }
  for (const auto& group : source.groups()) {
    if (group.contains("calibration_fallback") &&
        !members.contains(require_text(source.file, group, "calibration_fallback"))) {
      throw source_error(source.file.name, "calibration_fallback",
                         "names " + group.at("calibration_fallback").get<std::string>() + ", which has no source");
    }
  }
}

void add_documents(member_map& members, const std::filesystem::path& root) {
  for (const auto* name : copied_documents) {
    const auto document = load_json(root, name);  // refuses a document that is no JSON
    members[name] = document.bytes;
  }
  for (const auto* top : {"tq280_filter_presets", "tq720_filter_presets"}) {
    const auto name = std::string(top) + ".json";
    const auto document = load_json(root, name);
    require(document, require(document, document.document, top), "presets");
  }
}

}  // namespace

member_map build_bundle_members(const std::filesystem::path& root, const configuration_source& source,
                                const std::string& version_text) {
  member_map members;
  const auto list = build_configuration_list(source);
  verify_configuration_list(source, list);
  members["configurations.bin"] = list;
  add_fallbacks(members, root, source);
  for (const auto& mode : source.modes) {
    add_mode_files(members, mode);
  }
  add_stop_sequences(members, root, source);
  add_documents(members, root);
  members["supported_modes.csv"] = text_bytes(supported_modes_csv(source));
  members["version.txt"] = text_bytes(version_text);
  return members;
}

}  // namespace bundlegen
