#pragma once

// The document writer of the filter engine tests: presets as the text of a
// filter-presets document with every key, and the edits that make its
// negative variants (a key or group dropped, a value replaced or given
// another JSON type).

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "filter_preset.h"

namespace tessera::engine_test {

// One preset object: "name", "id", "unambiguous_range" and "filters" with
// the sixteen required groups and, when asked, the five optional ones.
nlohmann::json preset_json(const filter_preset_t& preset, bool optional_groups = true);

// {"tq280_filter_presets": {"presets": [...]}}.
nlohmann::json preset_document(const std::vector<filter_preset_t>& presets, bool optional_groups = true);

// The member `key` of group `group` of preset `index` ("filters" groups;
// an empty group names the preset object itself).
nlohmann::json& preset_member(nlohmann::json& document, const std::string& group, std::size_t index = 0);
void drop_key(nlohmann::json& document, const std::string& group, const std::string& key, std::size_t index = 0);
void drop_group(nlohmann::json& document, const std::string& group, std::size_t index = 0);
void set_value(nlohmann::json& document, const std::string& group, const std::string& key, nlohmann::json value,
               std::size_t index = 0);

// Every document field of two presets that differs, as "group.key" (empty
// when they agree on every field, name, id and range included).
std::vector<std::string> differing_fields(const filter_preset_t& a, const filter_preset_t& b);

}  // namespace tessera::engine_test
