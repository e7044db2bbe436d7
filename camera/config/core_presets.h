#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <span>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "config/bundle/bundle_reader.h"
#include "config/records/parameter_records.h"
#include "tq720.h"

// The core-presets document "rangescope_core_presets.json": per-mode tuning
// of the processor, auto exposure, ambient measurement and blockage
// detection, keyed by the mode uid.
namespace tessera {

inline constexpr const char* core_presets_member = "rangescope_core_presets.json";

struct core_preset_tables {
  std::map<std::int32_t, processor_parameters_t> processor;
  std::map<std::int32_t, auto_exposure_parameters_t> auto_exposure;
  std::map<std::int32_t, auto_exposure_extension_t> auto_exposure_extension;
  std::map<std::int32_t, ambient_parameters_t> ambient;
  std::map<std::int32_t, detect_blk_parameters_t> detect_blk;
};

// The key names each group may hold.
namespace core_preset_keys {
const std::set<std::string>& processor();
const std::set<std::string>& auto_exposure();
const std::set<std::string>& auto_exposure_extension();
const std::set<std::string>& ambient();
const std::set<std::string>& detect_blk();
}  // namespace core_preset_keys

// True when every member of the object is one of the keys.
bool has_only_known_keys(const nlohmann::json& group, const std::set<std::string>& keys);

// One parser per group over the whole document text. False when a preset
// lacks "uid", a group holds an unknown key, a fixed array is short or a
// "roi" misses a member; JSON syntax and type errors and a malformed "uid"
// throw. Entries made before a failure stay.
bool parse_processor_presets(std::span<const std::uint8_t> document, core_preset_tables& tables);
bool parse_auto_exposure_presets(std::span<const std::uint8_t> document, core_preset_tables& tables);
bool parse_ambient_presets(std::span<const std::uint8_t> document, core_preset_tables& tables);
bool parse_detect_blk_presets(std::span<const std::uint8_t> document, core_preset_tables& tables);

// Reads the document from the bundle and runs the four group parsers in
// order; the first that fails or throws stops the chain with -1 and its
// group's text. A missing document gives false and leaves the record alone.
bool load_core_presets(bundle::bundle_reader& reader, core_preset_tables& tables, tq720_error_details_t* error);

}  // namespace tessera
