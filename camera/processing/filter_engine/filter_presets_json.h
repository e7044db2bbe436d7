#pragma once

// The reader of the filter-presets document ("tq280_filter_presets.json")
// and the checks that keep a preset the chain cannot run out of an engine.

#include <istream>
#include <string>

#include <nlohmann/json.hpp>

#include "filter_preset.h"

namespace tessera {

class ts_filter;

// Replaces the engine's preset list with the document's presets, in
// document order. The list is emptied first, so after a failure it holds
// the presets read before the failing one. Throws std::runtime_error for a
// missing key ("element '<key>' not found in the json file") or a value that
// does not fit its field or fails the preset checks ("invalid value of
// element '<key>' in the json file"), and the JSON library's parse and type
// errors for malformed text and values of the wrong JSON type.
void read_filter_presets_json(std::istream& text, ts_filter& engine);

// The member `key` of `object`; the missing-element runtime error when the
// object has none or is not an object.
const nlohmann::json& get_required_element(const nlohmann::json& object, const std::string& key);
bool has_element(const nlohmann::json& object, const std::string& key);

// The checks of one preset, each only where a chain step its switches
// enable would use the value; throws the invalid-value runtime error naming
// the first failing key in reading order.
void check_filter_preset(const filter_preset_t& preset);

}  // namespace tessera
