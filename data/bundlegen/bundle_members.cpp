#include "bundle_members.h"

#include <set>

#include <fmt/format.h>

#include "mode_summary.h"
#include "sequence_files.h"
#include "source_error.h"
#include "stored_records.h"

namespace bundlegen {
namespace {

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
  add_sequence_members(members, root, source);
  add_documents(members, root);
  members["supported_modes.csv"] = text_bytes(supported_modes_csv(source));
  members["version.txt"] = text_bytes(version_text);
  return members;
}

}  // namespace bundlegen
