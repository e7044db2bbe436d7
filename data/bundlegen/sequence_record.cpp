/*
 * Packs a JSON sequence definition into the MessagePack map the library's readers take. The
 * actions are first normalised on a copy, and the schemas then drive the packing of meta data and
 * actions. A map's header states its number of pairs up front, so the optional parts are looked up
 * before any byte is written.
 */
#include "sequence_record.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>

#include "config/record_keys.h"
#include "record_schema.h"
#include "source_error.h"

namespace bundlegen {
namespace {

namespace sequence_keys = tessera::record_keys::sequence;

// Keys of the map under key 109.
constexpr std::int32_t info_text = 111;
constexpr std::int32_t info_flag = 112;

constexpr std::array<std::pair<std::string_view, int>, 10> action_type_names{{
    {"i2c_write", 4},
    {"sleep", 5},
    {"set_register", 6},
    {"set_io", 7},
    {"set_io_direction", 8},
    {"custom_function", 11},
    {"enable_sequence_player", 12},
    {"record_sequence", 13},
    {"set_sequence_pattern", 14},
    {"wait_register", 15},
}};

// Type names become their numbers, and "0x…" values numbers, so that the
// source reads like the actions and the record holds what the readers take.
json action_list(const json_file& file, const json& actions) {
  if (!actions.is_array()) {
    throw source_error(file.name, "actions", "must be a list");
  }
  // Works on a copy because the source is const. An action whose type is missing or already a
  // number passes through here unchanged.
  json packed = actions;
  for (auto& action : packed) {
    if (action.contains("type") && action.at("type").is_string()) {
      const auto name = action.at("type").get<std::string>();
      const auto* found = std::find_if(action_type_names.begin(), action_type_names.end(),
                                       [&](const auto& entry) { return entry.first == name; });
      if (found == action_type_names.end()) {
        throw source_error(file.name, "actions.type", "\"" + name + "\" is no action type");
      }
      // An action of type "set_register" leaves here with type 6.
      action["type"] = found->second;
    }
    if (action.contains("value") && action.at("value").is_string()) {
      action["value"] = to_int32(file, action.at("value"), "actions.value");
    }
  }
  return packed;
}

}  // namespace

bytes sequence_record(const json_file& file, const json& source) {
  const auto& meta = require(file, source, "meta");
  const auto actions = action_list(file, require(file, source, "actions"));
  const bool has_info = source.contains("sequence_info");
  const bool has_version = source.contains("sequence_version");
  msgpack_writer writer;
  // Two required pairs plus one for each optional part: info without a version gives 3. The count
  // must equal the pairs written below, or a reader would take the wrong number of entries.
  writer.map(2 + (has_info ? 1 : 0) + (has_version ? 1 : 0));
  writer.integer(sequence_keys::meta);
  pack_object(writer, file, meta, schema::sequence_meta());
  writer.integer(sequence_keys::actions);
  pack_object_list(writer, file, actions, schema::action(), "actions");
  if (has_info) {
    const auto& info = source.at("sequence_info");
    writer.integer(sequence_keys::extra_info);
    // Once sequence_info is present, both its fields are required, so this count is fixed at two.
    writer.map(2);
    writer.integer(info_text);
    writer.text(require_text(file, info, "text"));
    writer.integer(info_flag);
    writer.boolean(require_bool(file, info, "flag"));
  }
  if (has_version) {
    writer.integer(sequence_keys::version);
    writer.text(require_text(file, source, "sequence_version"));
  }
  return mp_framed(writer.payload());
}

}  // namespace bundlegen
