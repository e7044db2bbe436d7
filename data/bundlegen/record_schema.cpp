/*
 * Turns JSON objects into msgpack maps with integer keys, driven by tables that give each source
 * name its key and kind. pack_object counts the entries first, because a msgpack map states its
 * size ahead of them, then writes key and value pairs through pack_field. Nested objects and lists
 * of objects come back to pack_object with the table named in their rule, so the tables form a
 * tree that the recursion follows. Wrong types and unknown names throw a source_error with the
 * file and field; the writer may hold part of a record by then, so its content is of no use after
 * a throw.
 */
#include "record_schema.h"

#include <algorithm>

#include "config/record_keys.h"
#include "source_error.h"

namespace bundlegen {
namespace {

namespace keys = tessera::record_keys;
using enum field_kind;

// Gives nullptr for an unknown name and leaves it to the caller whether that is an error. The
// pointer leads into the table behind `fields` and lasts as long as that table does.
const field_rule* find_field_rule(std::span<const field_rule> fields, const std::string& name) {
  const auto found = std::find_if(fields.begin(), fields.end(), [&](const auto& rule) { return rule.name == name; });
  return found == fields.end() ? nullptr : &*found;
}

// Hands the same value back, so that a caller can take its size in one expression and the type is
// checked before an array header is written.
const json& require_array(const json_file& file, const json& value, const std::string& field) {
  if (!value.is_array()) {
    throw source_error(file.name, field, "must be a list");
  }
  return value;
}

// Chooses the msgpack type from the JSON value, not from a rule: 1 becomes an integer, 1.0 a
// float32, and [1, 2.5, "a"] an array of three differently typed elements. Text stays text, even
// "0x10", which an integer rule would read as a number. An object is refused because no rule table
// is at hand to give its members integer keys.
void pack_any(msgpack_writer& writer, const json_file& file, const json& value, const std::string& field) {
  if (value.is_null()) {
    writer.nil();
  } else if (value.is_boolean()) {
    writer.boolean(value.get<bool>());
  } else if (value.is_number_integer()) {
    writer.integer(to_int32(file, value, field));
  } else if (value.is_number_float()) {
    writer.float32(value.get<float>());
  } else if (value.is_string()) {
    writer.text(value.get<std::string>());
  } else if (value.is_array()) {
    writer.array(value.size());
    for (const auto& element : value) {
      pack_any(writer, file, element, field);
    }
  } else {
    throw source_error(file.name, field, "an object cannot be written here");
  }
}

}  // namespace

// Writes the value alone; pack_object has written the key before it. List kinds write the element
// count first and then check the elements one by one, so a bad element throws after the header is
// out.
void pack_field(msgpack_writer& writer, const json_file& file, const json& value, const field_rule& rule) {
  const std::string field(rule.name);
  switch (rule.kind) {
    case integer:
      writer.integer(to_int32(file, value, field));
      break;
    case real:
      writer.float32(to_float(file, value, field));
      break;
    case boolean:
      // Strict: 0 and 1 are refused, not taken for false and true.
      if (!value.is_boolean()) {
        throw source_error(file.name, field, "must be true or false");
      }
      writer.boolean(value.get<bool>());
      break;
    case text:
      if (!value.is_string()) {
        throw source_error(file.name, field, "must be text");
      }
      writer.text(value.get<std::string>());
      break;
    case integer_list:
      writer.array(require_array(file, value, field).size());
      for (const auto& element : value) {
        writer.integer(to_int32(file, element, field));
      }
      break;
    case real_list:
      writer.array(require_array(file, value, field).size());
      for (const auto& element : value) {
        writer.float32(to_float(file, element, field));
      }
      break;
    case text_list:
      writer.array(require_array(file, value, field).size());
      for (const auto& element : value) {
        if (!element.is_string()) {
          throw source_error(file.name, field, "must hold text only");
        }
        writer.text(element.get<std::string>());
      }
      break;
    case object:
      // No `ignored` names are handed down, so an unknown member of a nested object is an error
      // even where the outer call ignores that name.
      pack_object(writer, file, value, rule.nested);
      break;
    case object_list:
      pack_object_list(writer, file, value, rule.nested, field);
      break;
    case any:
      pack_any(writer, file, value, field);
      break;
    case spread_reals:
      // Such a list needs several keys, while the caller here has room for one value; pack_object
      // writes it before it would come to this function.
      throw source_error(file.name, field, "a spread list needs its own keys");
  }
}

namespace {

// Counts the map entries pack_object will write, and refuses unknown names before the header goes
// out. A spread list counts once per element: four plain fields and a spread list of five give 9,
// and an empty spread list adds nothing. Names in `ignored` must have no rule in `fields`, because
// pack_object leaves out just the names without one.
std::size_t entry_count(const json_file& file, const json& object, std::span<const field_rule> fields,
                        std::initializer_list<std::string_view> ignored) {
  std::size_t count = 0;
  for (const auto& [name, value] : object.items()) {
    if (std::find(ignored.begin(), ignored.end(), name) != ignored.end()) {
      continue;
    }
    const auto* rule = find_field_rule(fields, name);
    if (rule == nullptr) {
      throw source_error(file.name, name, "unknown field");
    }
    count += rule->kind == spread_reals ? require_array(file, value, name).size() : 1;
  }
  return count;
}

}  // namespace

void pack_object(msgpack_writer& writer, const json_file& file, const json& object,
                 std::span<const field_rule> fields, std::initializer_list<std::string_view> ignored) {
  if (!object.is_object()) {
    throw source_error(file.name, "(object)", "must be an object");
  }
  // The count has to match the pairs written below exactly, or a reader would take what follows
  // the map for part of it, or the reverse. A new kind that writes several entries must be counted
  // in entry_count too.
  writer.map(entry_count(file, object, fields, ignored));
  for (const auto& [name, value] : object.items()) {
    const auto* rule = find_field_rule(fields, name);
    if (rule == nullptr) {
      continue;  // ignored, as entry_count checked
    }
    if (rule->kind == spread_reals) {
      // With a rule key of 5, three elements go out under 5, 6 and 7. entry_count has already made
      // sure that the value is a list.
      std::int32_t key = rule->key;
      for (const auto& element : value) {
        writer.integer(key++);
        writer.float32(to_float(file, element, name));
      }
      continue;
    }
    writer.integer(rule->key);
    pack_field(writer, file, value, *rule);
  }
}

// An empty list becomes an empty array; an element that is not an object is refused by
// pack_object.
void pack_object_list(msgpack_writer& writer, const json_file& file, const json& list,
                      std::span<const field_rule> fields, const std::string& field) {
  writer.array(require_array(file, list, field).size());
  for (const auto& element : list) {
    pack_object(writer, file, element, fields);
  }
}

namespace schema {
namespace {

namespace mode = keys::mode_entry;
namespace meta = keys::sequence::meta_keys;
namespace act = keys::sequence::action_keys;
namespace cal = keys::calibration;

// The left column is the name in the JSON source, the middle one the key in the record. Packing
// walks the source object, not the table, so a field that the source leaves out is neither written
// nor reported here.
constexpr field_rule mode_fields[] = {
    {"uid", mode::uid, integer},
    {"name", mode::name, text},
    {"start_sequence", mode::start_sequence, text},
    {"stop_sequence", mode::stop_sequence, text},
    {"tsfilter_preset_pre_low_fmod", mode::tsfilter_preset_pre_low_fmod, integer},
    {"tsfilter_preset_pre_high_fmod", mode::tsfilter_preset_pre_high_fmod, integer},
    {"tsfilter_preset_post", mode::tsfilter_preset_post, integer},
    {"user_frame_rate", mode::user_frame_rate, real},
    {"features", mode::features, integer_list},
    {"meta_frames", mode::meta_frames, integer},
    {"lines_to_skip", mode::lines_to_skip, integer},
    {"depth_conversion_enable", mode::depth_conversion_enable, boolean},
    {"available_exposures", mode::available_exposures, integer_list},
    {"compatible_uids", mode::compatible_uids, integer_list},
    {"take_as_stored", mode::take_as_stored, boolean},
    {"csv_handoffs_prefix", mode::csv_handoffs_prefix, text},
};

constexpr field_rule flag_fields[] = {
    {"flag_17", keys::configuration_list::flag_17, boolean},
    {"flag_18", keys::configuration_list::flag_18, boolean},
    {"flag_19", keys::configuration_list::flag_19, boolean},
};

// Stands above meta_fields, which names it as the nested table of reg_define.
constexpr field_rule register_fields[] = {
    {"target", act::target, integer},
    {"address", act::address, integer},
    {"lsb", act::lsb, integer},
    {"msb", act::msb, integer},
    {"regtype", act::regtype, text},
};

// Names made of digits, such as "32", are matched as text like the others; the key written comes
// from the constant beside them, not from the name.
constexpr field_rule meta_fields[] = {
    {"modulation_frequencies", meta::modulation_frequencies, real_list},
    {"reset_length", meta::reset_length, real},
    {"flush_reset_length", meta::flush_reset_length, real},
    {"substrate_flush_length", meta::substrate_flush_length, real},
    {"integration_length", meta::integration_length, real},
    {"component_length", meta::component_length, real},
    {"uframe_dead_length", meta::uframe_dead_length, real},
    {"frame_dead_length", meta::frame_dead_length, real},
    {"readout_length", meta::readout_length, real},
    {"component_count", meta::component_count, integer},
    {"uframe_count", meta::uframe_count, integer},
    {"hardware_width", meta::hardware_width, integer},
    {"hardware_height", meta::hardware_height, integer},
    {"phase_steps", meta::phase_steps, real_list},
    {"stream_type", meta::stream_type, integer},
    {"uid", meta::uid, integer},
    {"master_clock", meta::master_clock, real},
    {"32", meta::tap_offset_second, integer},
    {"33", meta::key33, integer},
    {"34", meta::tap_offset_first, integer},
    {"dutof_mode", meta::dutof_mode, integer},
    {"line_length", meta::line_length, real},
    {"frame_su_length", meta::frame_su_length, real},
    {"pllout", meta::pllout, any},
    {"reg_define", meta::reg_define, object_list, register_fields},
    {"101", meta::key101, integer},
    {"exttemp_location", meta::exttemp_location, integer_list},
    {"exposure_uframes", meta::exposure_uframes, integer_list},
    {"temp_quadratic_params", meta::temp_quadratic_params, real_list},
};

// `value` is of kind any because its type varies with the action. A hexadecimal text is therefore
// turned into a number under `address` but kept as text under `value`.
constexpr field_rule action_fields[] = {
    {"type", act::type, integer},
    {"target", act::target, integer},
    {"slave", act::slave, integer},
    {"address", act::address, integer},
    {"address_size", act::address_size, integer},
    {"value", act::value, any},
    {"value_size", act::value_size, integer},
    {"lsb", act::lsb, integer},
    {"msb", act::msb, integer},
    {"function_name", act::function_name, text},
    {"enable", act::enable, integer},
    {"pattern", act::pattern, integer_list},
    {"timeout", act::timeout, real},
    {"bus", act::bus, integer},
    {"parameters", act::parameters, text_list},
};

// The distortion list takes first_distortion and the keys right after it, one per element, so no
// other field of this map may use a key in that range.
constexpr field_rule intrinsics_fields[] = {
    {"focal_x", cal::intrinsics_keys::focal_x, real},
    {"focal_y", cal::intrinsics_keys::focal_y, real},
    {"centre_x", cal::intrinsics_keys::centre_x, real},
    {"centre_y", cal::intrinsics_keys::centre_y, real},
    {"distortion", cal::intrinsics_keys::first_distortion, spread_reals},
};

constexpr field_rule calibration_mode_fields[] = {
    {"uid", cal::mode_keys::uid, integer},
    {"flag", cal::mode_keys::flag, boolean},
    {"cyclic_indices", cal::mode_keys::cyclic_indices, integer_list},
    {"gradient_indices", cal::mode_keys::gradient_indices, integer_list},
    {"temperature_indices", cal::mode_keys::temperature_indices, integer_list},
};

constexpr field_rule cyclic_fields[] = {
    {"value", cal::entry_keys::cyclic_value, integer},
    {"kind", cal::entry_keys::kind, integer},
    {"coefficients", cal::entry_keys::values, real_list},
};

constexpr field_rule gradient_fields[] = {
    {"kind", cal::entry_keys::kind, integer},
    {"coefficients", cal::entry_keys::values, real_list},
};

// second_values goes under the key that holds the coefficients in the cyclic and gradient tables;
// first_values has a key of its own.
constexpr field_rule temperature_fields[] = {
    {"kind", cal::entry_keys::kind, integer},
    {"first_values", cal::entry_keys::first_values, real_list},
    {"second_values", cal::entry_keys::values, real_list},
};

constexpr field_rule key26_fields[] = {
    {"kind", cal::entry_keys::kind, integer},
    {"values", cal::entry_keys::values, real_list},
};

// The source name `mode` is written under the same key as `kind` in the tables above.
constexpr field_rule key27_fields[] = {
    {"mode", cal::entry_keys::kind, integer},
    {"value", cal::entry_keys::key27_float, real},
};

// Both object kinds need their nested table here: without one the span is empty, and the first
// member of the nested object would be refused as unknown.
constexpr field_rule calibration_fields[] = {
    {"intrinsics", cal::intrinsics, object, intrinsics_fields},
    {"modes", cal::modes, object_list, calibration_mode_fields},
    {"cyclic_errors", cal::cyclic_errors, object_list, cyclic_fields},
    {"gradient_errors", cal::gradient_errors, object_list, gradient_fields},
    {"temperature_errors", cal::temperature_errors, object_list, temperature_fields},
    {"key26_table", cal::key26_table, object, key26_fields},
    {"key27_value", cal::key27_value, object, key27_fields},
    {"strings", cal::strings, text_list},
};

}  // namespace

// The spans view constant arrays that last for the whole program, so callers may keep them.
std::span<const field_rule> mode_entry() { return mode_fields; }
std::span<const field_rule> flags() { return flag_fields; }
std::span<const field_rule> sequence_meta() { return meta_fields; }
std::span<const field_rule> action() { return action_fields; }
std::span<const field_rule> calibration() { return calibration_fields; }

}  // namespace schema
}  // namespace bundlegen
