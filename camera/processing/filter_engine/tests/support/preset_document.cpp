/*
 * Turns presets into JSON, edits such documents in place and compares two presets through their
 * JSON form. The field visitor is the one source of group and key names, so writing and comparing
 * cover the same fields. The edit helpers find their target through the fixed path from the root
 * key to a preset index.
 */
#include "preset_document.h"

#include <cstring>
#include <string_view>

#include "preset_fields.h"

namespace tessera::engine_test {

using json = nlohmann::json;

json preset_json(const filter_preset_t& preset, bool optional_groups) {
  json filters = json::object();
  visit_preset_fields(preset, [&](std::string_view group, preset_group kind, std::string_view key, const auto& field) {
    // Returns before the group is touched, so a skipped optional group is absent from the document
    // and not an empty object.
    if (kind == preset_group::optional_group && !optional_groups) return;
    filters[std::string(group)][std::string(key)] = field;
  });
  return {{"name", preset.name},
          {"id", preset.id},
          {"unambiguous_range", preset.unambiguous_range},
          {"filters", std::move(filters)}};
}

json preset_document(const std::vector<filter_preset_t>& presets, bool optional_groups) {
  json list = json::array();
  for (const auto& preset : presets) list.push_back(preset_json(preset, optional_groups));
  return {{"tq280_filter_presets", {{"presets", std::move(list)}}}};
}

// Returns a reference into the document, so edits through it stay. at() throws on a missing group
// or index, which stops a misspelt group from passing as an edit.
json& preset_member(json& document, const std::string& group, std::size_t index) {
  json& preset = document.at("tq280_filter_presets").at("presets").at(index);
  return group.empty() ? preset : preset.at("filters").at(group);
}

void drop_key(json& document, const std::string& group, const std::string& key, std::size_t index) {
  // Erasing a key that is not there does nothing and raises no error.
  preset_member(document, group, index).erase(key);
}

void drop_group(json& document, const std::string& group, std::size_t index) {
  document.at("tq280_filter_presets").at("presets").at(index).at("filters").erase(group);
}

void set_value(json& document, const std::string& group, const std::string& key, json value, std::size_t index) {
  // Operator [] adds the key if it is missing, so this can also insert unknown keys.
  preset_member(document, group, index)[key] = std::move(value);
}

std::vector<std::string> differing_fields(const filter_preset_t& a, const filter_preset_t& b) {
  // The two documents name the same fields in the same order; JSON numbers
  // of floats compare exactly.
  const json left = preset_json(a);
  const json right = preset_json(b);
  std::vector<std::string> names;
  for (const char* key : {"name", "id", "unambiguous_range"}) {
    if (left.at(key) != right.at(key)) names.emplace_back(key);
  }
  // JSON objects sort their keys, so names come out alphabetically by group and key, after the
  // three header fields.
  for (const auto& [group, keys] : left.at("filters").items()) {
    for (const auto& [key, value] : keys.items()) {
      if (right.at("filters").at(group).at(key) != value) names.push_back(group + "." + key);
    }
  }
  return names;
}

}  // namespace tessera::engine_test
