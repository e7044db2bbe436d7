/*
 * Reads the stored configuration list into a configuration_list. The root map is walked once, and
 * read_root_entry sends each value to the reader for its key: group lists, the mode array, the
 * flags map or a string. Modes are maps themselves and go through read_mode_field in the same way.
 * Unknown keys are accepted at each level, while a false from any reader ends the walk and yields
 * an empty list, so callers never get a half-read one.
 */
#include "config/records/configuration_list.h"

#include <algorithm>
#include <span>

#include "config/record_keys.h"
#include "config/records/error_record.h"
#include "config/records/stored_record.h"
#include "config/records/value_readers.h"

namespace tessera {
namespace {

namespace list_keys = record_keys::configuration_list;
namespace mode_keys = record_keys::mode_entry;

// Returns false so that readers can report and leave in one statement.
bool fail_parse(tq720_error_details_t* error) {
  set_error(error, -3, error_text::parse_failed);
  return false;
}

// Keeps 0 to 4 and turns anything else into -1, so 5 still takes a place in the list.
std::int32_t feature_code(std::int32_t stored) { return stored >= 0 && stored <= 4 ? stored : -1; }

// Reads into a temporary list first, so only codes from this value are mapped, then appends them
// to the features already there.
bool read_features(const msgpack::object& object, std::vector<std::int32_t>& features,
                   tq720_error_details_t* error) {
  std::vector<std::int32_t> stored;
  if (!read_integer_list(object, stored, error)) {
    return false;
  }
  for (const auto code : stored) {
    features.push_back(feature_code(code));
  }
  return true;
}

// Clearing first means that a key occurring twice in a mode keeps only its last list, whereas
// read_features adds up.
bool read_fresh_list(const msgpack::object& object, std::vector<std::int32_t>& destination,
                     tq720_error_details_t* error) {
  destination.clear();
  return read_integer_list(object, destination, error);
}

// Absent keys leave the entry's defaults. The boolean fields need a msgpack boolean: a stored
// integer 1 makes as<bool>() throw.
bool read_mode_field(std::int32_t key, const msgpack::object& value, configuration_mode_entry& mode,
                     tq720_error_details_t* error) {
  switch (key) {
    case mode_keys::uid:
      // Read as signed and then cast, so a stored -1 becomes 4294967295, while a stored number
      // above 2147483647 throws. The other unsigned fields below do the same.
      mode.uid = static_cast<std::uint32_t>(value.as<std::int32_t>());
      return true;
    case mode_keys::tsfilter_preset_pre_low_fmod:
      mode.tsfilter_preset_pre_low_fmod = static_cast<std::uint32_t>(value.as<std::int32_t>());
      return true;
    case mode_keys::tsfilter_preset_pre_high_fmod:
      mode.tsfilter_preset_pre_high_fmod = static_cast<std::uint32_t>(value.as<std::int32_t>());
      return true;
    // Keys 14 and 38 fill the same field; if a mode has both, the one later in the map wins.
    case mode_keys::tsfilter_preset_post:
    case mode_keys::tsfilter_preset_post_alternative:
      mode.tsfilter_preset_post = static_cast<std::uint32_t>(value.as<std::int32_t>());
      return true;
    case mode_keys::meta_frames:
      mode.meta_frames = static_cast<std::uint32_t>(value.as<std::int32_t>());
      return true;
    case mode_keys::lines_to_skip:
      mode.lines_to_skip = static_cast<std::uint32_t>(value.as<std::int32_t>());
      return true;
    case mode_keys::take_as_stored:
      mode.take_as_stored = value.as<bool>();
      return true;
    case mode_keys::user_frame_rate:
      mode.user_frame_rate = value.as<float>();
      return true;
    case mode_keys::depth_conversion_enable:
      mode.depth_conversion_enable = value.as<bool>();
      return true;
    case mode_keys::features:
      return read_features(value, mode.features, error);
    case mode_keys::start_sequence:
      return read_named_string(value, mode.start_sequence, error);
    case mode_keys::stop_sequence:
      return read_named_string(value, mode.stop_sequence, error);
    case mode_keys::csv_handoffs_prefix:
      return read_named_string(value, mode.csv_handoffs_prefix, error);
    case mode_keys::name:
      return read_named_string(value, mode.name, error);
    case mode_keys::available_exposures:
      return read_fresh_list(value, mode.available_exposures, error);
    case mode_keys::compatible_uids:
      return read_fresh_list(value, mode.compatible_uids, error);
    // Success, not failure: an unknown key must not make the whole list unreadable.
    default:
      return true;
  }
}

bool read_mode(const msgpack::object& object, configuration_mode_entry& mode, tq720_error_details_t* error) {
  if (object.type != msgpack::type::MAP) {
    return fail_parse(error);
  }
  for (const auto& entry : std::span(object.via.map.ptr, object.via.map.size)) {
    if (!read_mode_field(to_configuration_key(read_key(entry.key)), entry.val, mode, error)) {
      return false;
    }
  }
  return true;
}

// Modes keep their stored order. One bad mode fails the array, and the modes already appended are
// dropped with the list by read_configuration_list.
bool read_modes(const msgpack::object& object, std::vector<configuration_mode_entry>& modes,
                tq720_error_details_t* error) {
  if (object.type != msgpack::type::ARRAY) {
    return fail_parse(error);
  }
  for (const auto& element : std::span(object.via.array.ptr, object.via.array.size)) {
    // Constructed anew for each element, so no field carries over from the previous mode.
    configuration_mode_entry mode;
    if (!read_mode(element, mode, error)) {
      return false;
    }
    modes.push_back(std::move(mode));
  }
  return true;
}

// Keys 17, 18 and 19 go to slots 0, 1 and 4; slots 2 and 3 are not written here.
bool read_flags(const msgpack::object& object, std::array<bool, 5>& flags, tq720_error_details_t* error) {
  if (object.type != msgpack::type::MAP) {
    return fail_parse(error);
  }
  for (const auto& entry : std::span(object.via.map.ptr, object.via.map.size)) {
    switch (to_configuration_key(read_key(entry.key))) {
      case list_keys::flag_17:
        flags[0] = entry.val.as<bool>();
        break;
      case list_keys::flag_18:
        flags[1] = entry.val.as<bool>();
        break;
      case list_keys::flag_19:
        flags[4] = entry.val.as<bool>();
        break;
      default:
        break;
    }
  }
  return true;
}

// Region and temperature groups are used later as four values; a shorter
// stored list is refused here rather than read out of bounds there.
bool read_region(const msgpack::object& object, region_group_value& region, tq720_error_details_t* error) {
  std::vector<std::int32_t> values;
  if (!read_integer_list(object, values, error)) {
    return false;
  }
  if (values.size() < region.size()) {
    return fail_parse(error);
  }
  // Takes only the leading values, so any beyond the size of the region are ignored.
  std::copy_n(values.begin(), region.size(), region.begin());
  return true;
}

bool read_temperature_limits(const msgpack::object& object, temperature_limit_pairs& limits,
                             tq720_error_details_t* error) {
  std::vector<float> values;
  if (!read_float_list(object, values, error)) {
    return false;
  }
  if (values.size() < 4) {
    return fail_parse(error);
  }
  // Pairs the values in order: 1, 2, 3, 4 becomes {1, 2} and {3, 4}. Values after the fourth are
  // ignored.
  limits = {{{values[0], values[1]}, {values[2], values[3]}}};
  return true;
}

// The group lists share read_group_list and differ in the reader passed for a group's value. Each
// list goes with the group_order member of the same name, and the two must be kept matched.
bool read_root_entry(std::int32_t key, const msgpack::object& value, configuration_list& list,
                     tq720_error_details_t* error) {
  switch (key) {
    case list_keys::region_groups:
      return read_group_list(value, list.region_groups, list.group_order.region_groups, read_region, error);
    case list_keys::uid_groups:
      return read_group_list(value, list.uid_groups, list.group_order.uid_groups, read_integer_list, error);
    case list_keys::default_uid_groups:
      return read_group_list(value, list.default_uid_groups, list.group_order.default_uid_groups, read_integer_list, error);
    case list_keys::calibration_fallback_groups:
      return read_group_list(value, list.calibration_fallback_groups, list.group_order.calibration_fallback_groups, read_named_string, error);
    case list_keys::temperature_limit_groups:
      return read_group_list(value, list.temperature_limit_groups, list.group_order.temperature_limit_groups, read_temperature_limits, error);
    case list_keys::modes:
      return read_modes(value, list.modes, error);
    case list_keys::production_fallback:
      return read_named_string(value, list.production_fallback_name, error);
    case list_keys::flags:
      return read_flags(value, list.flags, error);
    default:
      return true;
  }
}

}  // namespace

// Structural mismatches give false with -3. A wrongly typed scalar throws from as(), and nothing
// here catches it, so it reaches the caller.
std::pair<configuration_list, bool> read_configuration_list(stream_read_callable source,
                                                            tq720_error_details_t* error) {
  // Must stay alive for the whole walk: root and the objects below it refer to its payload.
  const auto record = read_mp_record(source, error);
  if (!record) {
    return {configuration_list{}, false};
  }
  const msgpack::object& root = record->payload.get();
  if (root.type != msgpack::type::MAP) {
    fail_parse(error);
    return {configuration_list{}, false};
  }
  // Filled locally and returned only after the last entry has been read; the failure paths return
  // a new, empty list.
  configuration_list list;
  for (const auto& entry : std::span(root.via.map.ptr, root.via.map.size)) {
    if (!read_root_entry(to_configuration_key(read_key(entry.key)), entry.val, list, error)) {
      return {configuration_list{}, false};
    }
  }
  set_error(error, 0, error_text::success);
  return {std::move(list), true};
}

}  // namespace tessera
