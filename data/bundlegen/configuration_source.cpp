/*
 * Loads the bundle's configuration, packs it into one MessagePack record and checks that record by
 * reading it back. load_configuration() reads the mode files first and then checks the groups
 * against them, so later steps can count on known uids and four-value lists.
 * build_configuration_list() turns the groups, which the source keeps per set of software ids,
 * into one list per kind of value, driven by the group_kinds table. verify_configuration_list()
 * works out the expected values from the same sources and compares them with what the library's
 * reader returns. A mismatch ends in a source_error that names the file and field.
 */
#include "configuration_source.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <set>
#include <string_view>

#include <fmt/format.h>

#include "config/mode_derivation.h"
#include "config/record_keys.h"
#include "config/records/configuration_list.h"
#include "config/records/software_id.h"
#include "config/software_id_traits.h"
#include "record_schema.h"
#include "source_error.h"

namespace bundlegen {
namespace {

namespace list_keys = tessera::record_keys::configuration_list;
namespace group_keys = tessera::record_keys::group;

// How one group field becomes a group list of the configuration list.
struct group_kind {
  // Its name is the source field, its key the one the value takes inside a packed group entry.
  field_rule value;
  std::int32_t list_key;
  std::size_t exact_size;  // 0: any length
};

// The unknown-field check, the entry count and the packing all walk this table, so a new row
// reaches all three; its read-back comparison has to be added to verify_configuration_list() by
// hand. uids and region can share value_1 because they end up in different lists.
const group_kind group_kinds[] = {
    {{"uids", group_keys::value_1, field_kind::integer_list}, list_keys::uid_groups, 0},
    {{"default_uids", group_keys::value_4, field_kind::integer_list}, list_keys::default_uid_groups, 0},
    {{"calibration_fallback", group_keys::value_12, field_kind::text}, list_keys::calibration_fallback_groups, 0},
    {{"region", group_keys::value_1, field_kind::integer_list}, list_keys::region_groups, 4},
    {{"temperature_limits", group_keys::value_32, field_kind::real_list}, list_keys::temperature_limit_groups, 4},
};

std::string group_field(std::size_t index, std::string_view field) {
  return "software_id_groups[" + std::to_string(index) + "]." + std::string(field);
}

// Refuses a bad group before anything is packed. The index serves the error text, as in
// software_id_groups[2].region.
void check_group(const configuration_source& source, const json& group, std::size_t index) {
  const auto& file = source.file;
  // A misspelled field has to fail here: pack_group_lists() looks for the known names and would
  // pass over it silently.
  for (const auto& item : group.items()) {
    const std::string name = item.key();
    const bool known = name == "software_ids" || std::any_of(std::begin(group_kinds), std::end(group_kinds),
                                                             [&](const auto& kind) { return kind.value.name == name; });
    if (!known) {
      throw source_error(file.name, group_field(index, name), "unknown field");
    }
  }
  for (const auto id : source.group_ids(group)) {
    if (tessera::validate_software_id(static_cast<std::uint32_t>(id)) == tessera::invalid_software_id) {
      throw source_error(file.name, group_field(index, "software_ids"),
                         "software id " + std::to_string(static_cast<std::uint32_t>(id)) + " is not supported");
    }
  }
  for (const auto* field : {"uids", "default_uids"}) {
    if (!group.contains(field)) {
      continue;
    }
    for (const auto uid : to_int32_list(file, group.at(field), group_field(index, field))) {
      // Called for its exception: mode() throws when no loaded mode has this uid.
      source.mode(static_cast<std::uint32_t>(uid));
    }
  }
  // Verification reads these lists at positions 0 to 3, so a shorter one must not get that far.
  // The size alone would not do, because a JSON object with four members has size 4 too.
  for (const auto& kind : group_kinds) {
    if (kind.exact_size != 0 && group.contains(kind.value.name) &&
        (!group.at(kind.value.name).is_array() || group.at(kind.value.name).size() != kind.exact_size)) {
      throw source_error(file.name, group_field(index, kind.value.name), "must hold four values");
    }
  }
}

std::size_t groups_with(const json& groups, std::string_view field) {
  return static_cast<std::size_t>(
      std::count_if(groups.begin(), groups.end(), [&](const json& group) { return group.contains(field); }));
}

// Turns the groups around, from one group with several values to one list per kind of value. A
// group with uids and region therefore appears in two lists, each time as a two-entry map of its
// software ids and that value. Within a list the groups keep their source order.
void pack_group_lists(msgpack_writer& writer, const configuration_source& source) {
  const auto& groups = source.groups();
  for (const auto& kind : group_kinds) {
    const auto count = groups_with(groups, kind.value.name);
    // A kind no group uses gets no list. root_entry_count() leaves it out as well; the two must
    // agree, or the root map announces a wrong number of entries.
    if (count == 0) {
      continue;
    }
    writer.integer(kind.list_key);
    writer.array(count);
    for (const auto& group : groups) {
      if (!group.contains(kind.value.name)) {
        continue;
      }
      writer.map(2);
      writer.integer(group_keys::software_ids);
      pack_field(writer, source.file, group.at("software_ids"),
                 {"software_ids", group_keys::software_ids, field_kind::integer_list});
      writer.integer(kind.value.key);
      pack_field(writer, source.file, group.at(kind.value.name), kind.value);
    }
  }
}

// A MessagePack map starts with its entry count, so the entries are counted before any is written.
// software_id_groups counts once for each kind in use: a document with flags, modes and groups
// that hold uids and region gives 1 + 1 + 2 = 4.
std::size_t root_entry_count(const configuration_source& source) {
  std::size_t count = 0;
  for (const auto& [name, value] : source.file.document.items()) {
    if (name == "software_id_groups") {
      for (const auto& kind : group_kinds) {
        count += groups_with(value, kind.value.name) != 0 ? 1 : 0;
      }
    } else if (name == "flags" || name == "production_fallback" || name == "modes") {
      ++count;
    } else {
      throw source_error(source.file.name, name, "unknown field");
    }
  }
  return count;
}

// Works out from the source what the library's reader should return for a mode. Optional fields
// that are absent get the value an absent field should read back as, so the comparison covers
// defaults too.
tessera::configuration_mode_entry expected_entry(const mode_source& mode) {
  const auto& file = mode.file;
  const auto& document = file.document;
  tessera::configuration_mode_entry entry;
  // Callers pass the entry's own member as the fallback, which keeps the library's default when
  // the source leaves the field out.
  const auto number = [&](const char* field, std::uint32_t fallback) {
    return document.contains(field) ? static_cast<std::uint32_t>(to_int32(file, document.at(field), field)) : fallback;
  };
  const auto list = [&](const char* field) {
    return document.contains(field) ? to_int32_list(file, document.at(field), field) : std::vector<std::int32_t>{};
  };
  entry.uid = mode.uid;
  entry.tsfilter_preset_pre_low_fmod = number("tsfilter_preset_pre_low_fmod", entry.tsfilter_preset_pre_low_fmod);
  entry.tsfilter_preset_pre_high_fmod = number("tsfilter_preset_pre_high_fmod", entry.tsfilter_preset_pre_high_fmod);
  entry.tsfilter_preset_post = number("tsfilter_preset_post", entry.tsfilter_preset_post);
  entry.meta_frames = number("meta_frames", entry.meta_frames);
  entry.lines_to_skip = number("lines_to_skip", entry.lines_to_skip);
  entry.take_as_stored = mode.take_as_stored;
  // A mode without a frame rate is expected to read back as the largest float.
  entry.user_frame_rate = mode.user_frame_rate.value_or(std::numeric_limits<float>::max());
  entry.depth_conversion_enable =
      !document.contains("depth_conversion_enable") || require_bool(file, document, "depth_conversion_enable");
  // Codes outside 0 to 4 are expected as -1 and keep their place: {1, 7, 4} becomes {1, -1, 4}.
  for (const auto code : mode.features) {
    entry.features.push_back(code >= 0 && code <= 4 ? code : -1);
  }
  entry.start_sequence = require_text(file, document, "start_sequence");
  entry.stop_sequence = require_text(file, document, "stop_sequence");
  entry.csv_handoffs_prefix = document.contains("csv_handoffs_prefix") ? require_text(file, document, "csv_handoffs_prefix") : "";
  entry.name = mode.name;
  entry.available_exposures = list("available_exposures");
  entry.compatible_uids = mode.compatible_uids;
  return entry;
}

// Looks a group up by its whole list of software ids, in source order. Two groups with the same
// ids but different values for one field cannot both match, so such a pair is refused here.
template <typename Map, typename Value>
void expect_group(const configuration_source& source, const Map& groups, const json& group, std::size_t index,
                  std::string_view field, const Value& expected) {
  const auto ids = source.group_ids(group);
  const tessera::software_id_list key(ids.begin(), ids.end());
  if (!groups.contains(key) || !(groups.at(key) == expected)) {
    throw source_error(source.file.name, group_field(index, field), "does not read back as written");
  }
}

struct picture_size {
  std::uint32_t width;
  std::uint32_t height;
};

// The image a mode streams, as its meta map gives it; nothing for a mode
// without pictures (taken as stored, or its geometry in CSV tables).
std::optional<picture_size> picture_of(const mode_source& mode) {
  const auto& document = mode.file.document;
  if (mode.take_as_stored || !document.contains("meta")) {
    return std::nullopt;
  }
  const auto& meta = mode.meta();
  if (!meta.contains("hardware_width") || !meta.contains("hardware_height")) {
    return std::nullopt;
  }
  const auto width = static_cast<std::uint32_t>(to_int32(mode.file, meta.at("hardware_width"), "hardware_width"));
  const auto height = static_cast<std::uint32_t>(to_int32(mode.file, meta.at("hardware_height"), "hardware_height"));
  // Without this, check_picture_regions() could blame the region for a picture that has no size to
  // begin with.
  if (width == 0 || height == 0) {
    return std::nullopt;
  }
  return picture_size{width, height};
}

// The library frames every picture with the region its software id's group
// gives (scaled and clamped to the mode): a mode that streams pictures needs
// one that leaves some of its image.
void check_picture_regions(const configuration_source& source, const tessera::configuration_list& list) {
  // A set, so an id named by several uid groups is checked once.
  std::set<std::uint32_t> software_ids;
  for (const auto& ids : list.group_order.uid_groups) {
    software_ids.insert(ids.begin(), ids.end());
  }
  for (const auto software_id : software_ids) {
    // The ids were taken from the uid groups themselves, so a group naming this one exists and the
    // pointer can be followed. A region group may be missing, hence the null check further down.
    const auto* allowed = tessera::first_group_value(list.uid_groups, list.group_order.uid_groups, software_id);
    const auto* region = tessera::first_group_value(list.region_groups, list.group_order.region_groups, software_id);
    const bool scaled = tessera::sensor_type(software_id) != tessera::sensor_type_280;
    for (const auto uid : *allowed) {
      const auto picture = picture_of(source.mode(static_cast<std::uint32_t>(uid)));
      if (!picture) {
        continue;
      }
      // An id without a region group is framed with a default-constructed region, so it is still
      // checked.
      const auto framed = tessera::native_region(region != nullptr ? *region : tessera::region_group_value{},
                                                 picture->width, picture->height, scaled);
      if (framed.width == 0 || framed.height == 0) {
        throw source_error(source.file.name, "software_id_groups",
                           fmt::format("the region of software id 0x{:08X} leaves no picture of mode 0x{:04X} ({}x{})",
                                       software_id, static_cast<std::uint32_t>(uid), picture->width,
                                       picture->height));
      }
    }
  }
}

}  // namespace

const json& configuration_source::groups() const {
  const auto& groups = require(file, file.document, "software_id_groups");
  if (!groups.is_array()) {
    throw source_error(file.name, "software_id_groups", "must be a list");
  }
  return groups;
}

std::vector<std::int32_t> configuration_source::group_ids(const json& group) const {
  return to_int32_list(file, require(file, group, "software_ids"), "software_ids");
}

// Searches the modes in order and throws when none has the uid, so a caller never has to test the
// result. The reference points into modes and is lost when that vector grows.
const mode_source& configuration_source::mode(std::uint32_t uid) const {
  const auto found = std::find_if(modes.begin(), modes.end(), [&](const auto& mode) { return mode.uid == uid; });
  if (found == modes.end()) {
    throw source_error(file.name, "software_id_groups", "names uid " + std::to_string(uid) + ", which no mode has");
  }
  return *found;
}

configuration_source load_configuration(const std::filesystem::path& root) {
  configuration_source source;
  source.file = load_json(root, "configuration.json");
  std::set<std::uint32_t> uids;
  // The listed order becomes the order of source.modes, which the packed list and its verification
  // both follow by position.
  for (const auto& name : require(source.file, source.file.document, "modes")) {
    if (!name.is_string()) {
      throw source_error(source.file.name, "modes", "must list mode file names");
    }
    source.modes.push_back(load_mode(root, name.get<std::string>()));
    // mode() returns the first match, so a second mode with the same uid could not be found
    // through it.
    if (!uids.insert(source.modes.back().uid).second) {
      throw source_error(name.get<std::string>(), "uid", "is used by an earlier mode");
    }
  }
  std::size_t index = 0;
  // Has to follow the loop over the modes, because check_group() looks uids up in source.modes.
  for (const auto& group : source.groups()) {
    check_group(source, group, index++);
  }
  return source;
}

// Duplicates are kept: an id in two groups that both allow the uid appears twice. The uid is cast
// because the lists are read as signed numbers.
std::vector<std::uint32_t> configuration_source::software_ids_allowing(std::uint32_t uid) const {
  std::vector<std::uint32_t> ids;
  for (const auto& group : groups()) {
    if (!group.contains("uids")) {
      continue;
    }
    const auto uids = to_int32_list(file, group.at("uids"), "uids");
    if (std::find(uids.begin(), uids.end(), static_cast<std::int32_t>(uid)) != uids.end()) {
      for (const auto id : group_ids(group)) {
        ids.push_back(static_cast<std::uint32_t>(id));
      }
    }
  }
  return ids;
}

// Counting comes first and also rejects unknown root fields, so nothing is packed from a document
// with one. The payload gets its frame last, when it is complete.
bytes build_configuration_list(const configuration_source& source) {
  msgpack_writer writer;
  writer.map(root_entry_count(source));
  for (const auto& [name, value] : source.file.document.items()) {
    if (name == "flags") {
      writer.integer(list_keys::flags);
      pack_object(writer, source.file, value, schema::flags());
    } else if (name == "production_fallback") {
      writer.integer(list_keys::production_fallback);
      pack_field(writer, source.file, value, {"production_fallback", list_keys::production_fallback, field_kind::text});
    } else if (name == "modes") {
      writer.integer(list_keys::modes);
      writer.array(source.modes.size());
      // The document holds just file names here, so the entries come from the loaded modes. Modes
      // appended to source.modes by write_caller_bundle() are written too, though the document
      // does not name them.
      for (const auto& mode : source.modes) {
        pack_object(writer, mode.file, mode.file.document, schema::mode_entry(),
                    {"meta", "actions", "sequence_info", "sequence_version"});
      }
    } else {
      // Reached for software_id_groups alone, since root_entry_count() has thrown on other names.
      // This one source field can add several root entries.
      pack_group_lists(writer, source);
    }
  }
  return mp_framed(writer.payload());
}

// Compares in steps, from the number of modes to the single groups, and throws at the first
// difference. Optional root fields are compared only when the document has them.
void verify_configuration_list(const configuration_source& source, const bytes& record) {
  tq720_error_details_t error{};
  const auto [list, ok] = tessera::read_configuration_list(tessera::memory_block_source(record), &error);
  // The counts must match before the loop below, which uses the list's size to index source.modes.
  if (!ok || list.modes.size() != source.modes.size()) {
    throw source_error(source.file.name, "(list)", std::string("does not read back: ") + error.message);
  }
  for (std::size_t index = 0; index < list.modes.size(); ++index) {
    if (!(list.modes[index] == expected_entry(source.modes[index]))) {
      throw source_error(source.modes[index].file.name, "(mode entry)", "does not read back as written");
    }
  }
  const auto& document = source.file.document;
  if (document.contains("production_fallback") &&
      list.production_fallback_name != require_text(source.file, document, "production_fallback")) {
    throw source_error(source.file.name, "production_fallback", "does not read back as written");
  }
  if (document.contains("flags")) {
    const auto& flags = document.at("flags");
    // A flag left out of the object is expected to read back as true.
    const auto flag = [&](const char* field) { return !flags.contains(field) || require_bool(source.file, flags, field); };
    // The third and fourth flags have no source field and must be true. With flag_18 false and the
    // others absent, the expected array is {true, false, true, true, true}.
    if (list.flags != std::array<bool, 5>{flag("flag_17"), flag("flag_18"), true, true, flag("flag_19")}) {
      throw source_error(source.file.name, "flags", "do not read back as written");
    }
  }
  std::size_t index = 0;
  for (const auto& group : source.groups()) {
    const auto integers = [&](const char* field) { return to_int32_list(source.file, group.at(field), field); };
    if (group.contains("uids")) {
      expect_group(source, list.uid_groups, group, index, "uids", integers("uids"));
    }
    if (group.contains("default_uids")) {
      expect_group(source, list.default_uid_groups, group, index, "default_uids", integers("default_uids"));
    }
    if (group.contains("calibration_fallback")) {
      expect_group(source, list.calibration_fallback_groups, group, index, "calibration_fallback",
                   require_text(source.file, group, "calibration_fallback"));
    }
    if (group.contains("region")) {
      const auto region = integers("region");
      // Indexing without a size test relies on check_group() having required exactly four values.
      expect_group(source, list.region_groups, group, index, "region",
                   tessera::region_group_value{region[0], region[1], region[2], region[3]});
    }
    if (group.contains("temperature_limits")) {
      const auto& values = group.at("temperature_limits");
      const auto at = [&](std::size_t i) { return to_float(source.file, values.at(i), "temperature_limits"); };
      // The four values form two pairs in order: {0, 60, 5, 50} becomes {0, 60} and {5, 50}.
      expect_group(source, list.temperature_limit_groups, group, index, "temperature_limits",
                   tessera::temperature_limit_pairs{{{at(0), at(1)}, {at(2), at(3)}}});
    }
    // Groups with nothing to compare count as well, so an error names the group's true position in
    // the source.
    ++index;
  }
  // Works on the list as read back, so it comes after the comparisons that tie that list to the
  // sources.
  check_picture_regions(source, list);
}

}  // namespace bundlegen
