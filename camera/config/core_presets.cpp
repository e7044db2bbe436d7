/*
 * Turns the core-presets JSON into the per-uid parameter maps of core_preset_tables. Field tables
 * pair each JSON key with a conversion into a record member, and the sets of permitted keys are
 * derived from those same tables. load_core_presets reads the document and runs the group parsers
 * in turn; each parses the whole text again through for_each_preset and passes its group to
 * read_group, which makes the entry, checks the keys and converts the values. Shape errors are
 * logged there and become false, while the JSON library's exceptions rise to load_core_presets.
 * Nothing is rolled back on failure.
 */
#include "config/core_presets.h"

#include <cmath>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>
#include <tessera/log_manager.h>

#include "config/records/error_record.h"

namespace tessera {
namespace {

using json = nlohmann::json;

// A value whose shape the records cannot take (a short array, a "roi"
// without a member, a number beyond 64 bits); it fails its group.
struct preset_value_error : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Integers keep their low bits; floats are truncated toward zero first. A
// value of another kind raises the library's own type error.
std::uint64_t low_bits_of(const json& value) {
  // The library's is_number_integer is also true for unsigned values, so this test comes first.
  // Its parser stores an integer as signed only when it is written with a minus sign, so parsed
  // text reaches the next branch only then.
  if (value.is_number_unsigned()) {
    return value.get<std::uint64_t>();
  }
  if (value.is_number_integer()) {
    // The conversion wraps modulo 2^64: -1 becomes all ones, which a 16-bit field then narrows to
    // 65535 and a signed 32-bit field to -1 again.
    return static_cast<std::uint64_t>(value.get<std::int64_t>());
  }
  if (value.is_number_float()) {
    const double truncated = std::trunc(value.get<double>());
    // The bound is 2^64. Converting a double outside the target's range is undefined, so the range
    // is tested before the cast. A value such as -0.5 truncates to negative zero, which compares
    // equal to 0 and takes this branch.
    if (truncated >= 0.0 && truncated < 18446744073709551616.0) {
      return static_cast<std::uint64_t>(truncated);
    }
    if (truncated < 0.0 && truncated >= -9223372036854775808.0) {
      // Goes through the signed type because a negative double cannot be converted directly to an
      // unsigned one: -2.7 truncates to -2 and ends as 2^64 - 2.
      return static_cast<std::uint64_t>(static_cast<std::int64_t>(truncated));
    }
    throw preset_value_error("number out of range");
  }
  // Reached only by values that are not numbers, so this call throws instead of returning.
  return value.get<std::uint64_t>();
}

// Narrowing keeps the low bits without a range check: 65537 is stored as 1.
void convert(const json& value, std::uint16_t& field) { field = static_cast<std::uint16_t>(low_bits_of(value)); }
void convert(const json& value, std::uint32_t& field) { field = static_cast<std::uint32_t>(low_bits_of(value)); }
// Values with the top bit of 32 set turn negative: 4294967295 is stored as -1.
void convert(const json& value, std::int32_t& field) { field = static_cast<std::int32_t>(low_bits_of(value)); }
// The library converts only true and false here; a 0 or 1 in the document raises its type error.
void convert(const json& value, bool& field) { field = value.get<bool>(); }

void convert(const json& value, float& field) {
  const double number = value.get<double>();
  // A finite double beyond the float range has no defined conversion, so 1e39 is refused. Values
  // inside the range may still lose precision in the cast below.
  if (std::isfinite(number) && std::fabs(number) > std::numeric_limits<float>::max()) {
    throw preset_value_error("number out of range");
  }
  field = static_cast<float>(number);
}

template <typename Element, std::size_t count>
void convert(const json& value, std::array<Element, count>& field) {
  // Only a shortage is an error: for a field of three elements, two fail, while of five the first
  // three are used and the rest ignored.
  if (!value.is_array() || value.size() < count) {
    throw preset_value_error("array too short");
  }
  for (std::size_t index = 0; index < count; ++index) {
    // Overload resolution picks the conversion for the element type. Elements already written stay
    // when a later one throws.
    convert(value[index], field[index]);
  }
}

void convert(const json& value, roi_t& field) {
  // All four members are checked before the first write, so a missing one leaves the region as it
  // was. A member of the wrong type is noticed only during the conversions below, when earlier
  // ones may already be stored. Extra members are ignored.
  for (const auto* member : {"x", "y", "width", "height"}) {
    if (!value.is_object() || !value.contains(member)) {
      throw preset_value_error("roi without its four members");
    }
  }
  convert(value.at("x"), field.x);
  convert(value.at("y"), field.y);
  convert(value.at("width"), field.width);
  convert(value.at("height"), field.height);
}

// One row of a field table: it ties a JSON key to the code that stores its value, with the
// member's type hidden behind std::function so that fields of different types share one vector.
template <typename Record>
struct preset_field {
  // Serves both to look the value up and, through keys_of, to permit the key in its group.
  std::string key;
  std::function<void(const json&, Record&)> read;
  std::function<void(Record&)> absent;  // set only where a missing key changes the entry
};

// Binds a key to a record member. The member's type selects the convert overload at compile time,
// so a field of a type without an overload fails to compile. The absent callback stays empty,
// which means a missing key leaves the member unchanged.
template <typename Record, typename Member>
preset_field<Record> field(std::string key, Member Record::*member) {
  return {std::move(key), [member](const json& value, Record& record) { convert(value, record.*member); }, {}};
}

// "roi" absent empties the region even when an earlier preset set it.
template <typename Record>
preset_field<Record> roi_field(roi_t Record::*member) {
  // Starts from an ordinary field, so a present region is converted in the usual way, and adds
  // only the action for a missing key.
  auto result = field("roi", member);
  result.absent = [member](Record& record) { record.*member = roi_t{}; };
  return result;
}

// The tables and their key sets are never destroyed: a library thread may
// still read presets while the process exits.
template <typename Record>
using field_table = std::vector<preset_field<Record>>;

// The table is built on the first call, and the language makes that initialisation safe against
// concurrent first calls. A new parameter needs a row here: without one its key counts as unknown
// and read_group refuses the whole group.
const field_table<processor_parameters_t>& processor_fields() {
  using r = processor_parameters_t;
  static const auto* table = new field_table<r>{
      field("dealias_input_confidence_selector", &r::dealias_input_confidence_selector),
      field("dealias_index_dual_mixed_cancel_mode", &r::dealias_index_dual_mixed_cancel_mode),
      field("dealias_index_dual_mixed_invalid_th_ratio", &r::dealias_index_dual_mixed_invalid_th_ratio),
      field("dealias_index_dual_mixed_invalid_th_offset", &r::dealias_index_dual_mixed_invalid_th_offset),
      field("dealias_index_dual_mixed_blend_high_ratio", &r::dealias_index_dual_mixed_blend_high_ratio),
      field("dealias_index_dual_mixed_blend_low_ratio", &r::dealias_index_dual_mixed_blend_low_ratio),
      field("dealias_index_dual_mixed_diff_low_limit", &r::dealias_index_dual_mixed_diff_low_limit),
      field("dealias_index_dual_mixed_diff_high_limit", &r::dealias_index_dual_mixed_diff_high_limit),
      field("dealias_index_dual_forced_enable", &r::dealias_index_dual_forced_enable),
      field("accumulate_iq_hdr_enable", &r::accumulate_iq_hdr_enable),
      field("accumulate_iq_hdr_sum_enable", &r::accumulate_iq_hdr_sum_enable),
      field("accumulate_iq_hdr_frequency_index", &r::accumulate_iq_hdr_frequency_index),
      field("accumulate_iq_hdr_short_microframe_index", &r::accumulate_iq_hdr_short_microframe_index),
      field("accumulate_iq_hdr_long_microframe_index", &r::accumulate_iq_hdr_long_microframe_index),
      field("confidence_saturation_filling_enable", &r::confidence_saturation_filling_enable),
      field("color_dependency_correction_enable", &r::color_dependency_correction_enable),
      field("color_dependency_correction_control_points_single",
            &r::color_dependency_correction_control_points_single),
      field("color_dependency_correction_control_points_dual_low",
            &r::color_dependency_correction_control_points_dual_low),
      field("color_dependency_correction_control_points_dual_high",
            &r::color_dependency_correction_control_points_dual_high),
      field("depth_integration_correction_enable", &r::depth_integration_correction_enable),
      field("depth_integration_correction_slope", &r::depth_integration_correction_slope),
      field("confidence_filtering_output_enable", &r::confidence_filtering_output_enable),
  };
  return *table;
}

// Row order is also conversion order, so after a failing value the rows above it are already
// stored and those below are not.
const field_table<auto_exposure_parameters_t>& auto_exposure_fields() {
  using r = auto_exposure_parameters_t;
  static const auto* table = new field_table<r>{
      field("algo_id", &r::algo_id),
      roi_field(&r::roi),
      field("subsampling_ratio_x", &r::subsampling_ratio_x),
      field("subsampling_ratio_y", &r::subsampling_ratio_y),
      field("saturation_threshold", &r::saturation_threshold),
      field("dark_offset", &r::dark_offset),
      field("target_controllable_level", &r::target_controllable_level),
      field("target_minimum_active_illum_control_mode", &r::target_minimum_active_illum_control_mode),
      field("active_illum_type", &r::active_illum_type),
      field("target_active_level", &r::target_active_level),
      field("active_noise_offset", &r::active_noise_offset),
      field("roi_focal_area_ratio", &r::roi_focal_area_ratio),
      field("saturated_pixel_percentile", &r::saturated_pixel_percentile),
      field("current_exposure_time_reducing_slope", &r::current_exposure_time_reducing_slope),
      field("current_exposure_time_reducing_intercept", &r::current_exposure_time_reducing_intercept),
      field("control_point_percentile_margin", &r::control_point_percentile_margin),
      field("control_point_tap_value_margin_against_saturation_level",
            &r::control_point_tap_value_margin_against_saturation_level),
      field("target_active_candidate_max_taps_histogram_range", &r::target_active_candidate_max_taps_histogram_range),
      field("number_of_search_candidate_max_taps_indexes", &r::number_of_search_candidate_max_taps_indexes),
      field("number_of_search_candidate_max_taps_pixels", &r::number_of_search_candidate_max_taps_pixels),
      field("reducing_exposure_time_lpf_coefficient", &r::reducing_exposure_time_lpf_coefficient),
      field("increasing_exposure_time_lpf_coefficient", &r::increasing_exposure_time_lpf_coefficient),
      field("enable_increasing_lpf_coefficient_adaptive_control",
            &r::enable_increasing_lpf_coefficient_adaptive_control),
      field("exposure_time_range", &r::exposure_time_range),
      field("target_active_typical_exposure_time", &r::target_active_typical_exposure_time),
      field("enable_exposure_time_adaptive_roundup_control", &r::enable_exposure_time_adaptive_roundup_control),
      field("exposure_time_adaptive_roundup_max_tap_ratio", &r::exposure_time_adaptive_roundup_max_tap_ratio),
      field("exposure_time_adaptive_roundup_precision", &r::exposure_time_adaptive_roundup_precision),
      field("confined_microframe_index", &r::confined_microframe_index),
      field("enable_parameter_check", &r::enable_parameter_check),
  };
  return *table;
}

// Has its own record type and map, so its exposure_time_range is stored apart from the key of the
// same name in the main auto exposure group.
const field_table<auto_exposure_extension_t>& auto_exposure_extension_fields() {
  static const auto* table = new field_table<auto_exposure_extension_t>{
      field("exposure_time_range", &auto_exposure_extension_t::exposure_time_range),
  };
  return *table;
}

// Apart from the region, a key missing from the document keeps the value the entry already has,
// which for a new entry is the record's initial one.
const field_table<ambient_parameters_t>& ambient_fields() {
  using r = ambient_parameters_t;
  static const auto* table = new field_table<r>{
      roi_field(&r::roi),
      field("dark_offset", &r::dark_offset),
      field("saturation_threshold", &r::saturation_threshold),
      field("sampling_ratio_x", &r::sampling_ratio_x),
      field("sampling_ratio_y", &r::sampling_ratio_y),
      field("normalized_integration_time", &r::normalized_integration_time),
      field("confidence_control_point", &r::confidence_control_point),
      field("enable_normalized_ambient", &r::enable_normalized_ambient),
      field("enable_parameter_check", &r::enable_parameter_check),
  };
  return *table;
}

// A preset that repeats a uid without a region loses the region set earlier, while its other
// omitted values survive.
const field_table<detect_blk_parameters_t>& detect_blk_fields() {
  using r = detect_blk_parameters_t;
  static const auto* table = new field_table<r>{
      roi_field(&r::roi),
      field("enable_detect", &r::enable_detect),
      field("max_roi_valid_pixel_number", &r::max_roi_valid_pixel_number),
      field("max_roi_valid_average_depth", &r::max_roi_valid_average_depth),
      field("min_all_valid_pixel_number", &r::min_all_valid_pixel_number),
      field("depth_most_frequent_bin_number", &r::depth_most_frequent_bin_number),
      field("depth_most_frequent_count_value_range", &r::depth_most_frequent_count_value_range),
      field("min_near_distance_pixel_number", &r::min_near_distance_pixel_number),
      field("near_distance_depth_bin_number", &r::near_distance_depth_bin_number),
      field("roi_confidence_average_range", &r::roi_confidence_average_range),
      field("state_switching_count", &r::state_switching_count),
  };
  return *table;
}

// Deriving the set from the table keeps the permitted keys and the converted keys the same without
// a second list to maintain.
template <typename Record>
std::set<std::string> keys_of(const field_table<Record>& table) {
  std::set<std::string> keys;
  for (const auto& entry : table) {
    keys.insert(entry.key);
  }
  return keys;
}

// Steps 3.3 to 3.6 of a group: make the entry, check the keys, convert.
template <typename Record>
bool read_group(const json& preset, const char* group, std::int32_t uid, std::map<std::int32_t, Record>& table,
                const field_table<Record>& fields, const std::set<std::string>& keys) {
  // A preset may leave a group out: that counts as success and creates no entry for the uid.
  if (!preset.contains(group)) {
    return true;
  }
  // Creates the entry, or finds the one an earlier preset of the same uid made, so repeated uids
  // merge and later values win. Because this precedes the checks, a refused group still leaves an
  // entry behind.
  auto& entry = table[uid];
  const auto& object = preset.at(group);
  // Runs before any conversion, so an unknown key leaves the values in the entry untouched.
  if (!has_only_known_keys(object, keys)) {
    log_error("An invalid key was found in {}.", group);
    return false;
  }
  try {
    // Walks the table instead of the JSON object, since only this way can a missing key trigger
    // its absent action.
    for (const auto& known : fields) {
      if (const auto value = object.find(known.key); value != object.end()) {
        known.read(*value, entry);
      } else if (known.absent) {
        known.absent(entry);
      }
    }
  } catch (const preset_value_error& error) {
    // Only shape errors are caught here; type errors from the library pass on to the caller. The
    // cast prints a negative uid as its 32-bit pattern, for example -1 as 0xffffffff.
    log_error("{}: {} in preset 0x{:x}", group, error.what(), static_cast<std::uint32_t>(uid));
    return false;
  }
  return true;
}

// Walks "presets" and hands each element with its uid to the group's step.
bool for_each_preset(std::span<const std::uint8_t> document,
                     const std::function<bool(const json&, std::int32_t)>& step) {
  // Throws on a syntax error, before the step has run for any preset.
  const auto root = json::parse(document.begin(), document.end());
  // A document without presets is valid and simply adds nothing.
  if (!root.is_object() || !root.contains("presets")) {
    return true;
  }
  const auto& presets = root.at("presets");
  if (!presets.is_array()) {
    return false;
  }
  for (const auto& preset : presets) {
    if (!preset.is_object() || !preset.contains("uid")) {
      return false;
    }
    // The uid is a string of hexadecimal digits with or without a 0x prefix: "1A" and "0x1A" both
    // give 26. A uid stored as a JSON number throws, as does text without leading hex digits or a
    // value above 7fffffff.
    const std::int32_t uid = std::stoi(preset.at("uid").get<std::string>(), nullptr, 16);
    // The first failing preset ends the walk; presets after it are not looked at.
    if (!step(preset, uid)) {
      return false;
    }
  }
  return true;
}

// Couples a parser with the fixed text that load_core_presets both logs when it throws and reports
// to the caller when it fails.
struct group_parser {
  bool (*parse)(std::span<const std::uint8_t>, core_preset_tables&);
  const char* failure_text;
};

// The array order is the run order, and therefore decides which failure is reported when several
// groups are faulty.
constexpr group_parser group_parsers[] = {
    {parse_processor_presets,
     "failed to parse rangescope_core_presets.json (in \"processor_parameters\" contents)"},
    {parse_auto_exposure_presets,
     "failed to parse rangescope_core_presets.json (in \"auto_exposure_parameters\" contents)"},
    {parse_ambient_presets, "failed to parse rangescope_core_presets.json (in \"ambient_parameters\" contents)"},
    {parse_detect_blk_presets,
     "failed to parse rangescope_core_presets.json (in \"detect_blk_parameters\" contents)"},
};

}  // namespace

namespace core_preset_keys {
// The first call builds the field table too if it does not exist yet. Like the tables, the set is
// shared by later calls and must not be changed.
const std::set<std::string>& processor() {
  static const auto* keys = new std::set<std::string>(keys_of(processor_fields()));
  return *keys;
}
const std::set<std::string>& auto_exposure() {
  static const auto* keys = new std::set<std::string>(keys_of(auto_exposure_fields()));
  return *keys;
}
const std::set<std::string>& auto_exposure_extension() {
  static const auto* keys = new std::set<std::string>(keys_of(auto_exposure_extension_fields()));
  return *keys;
}
const std::set<std::string>& ambient() {
  static const auto* keys = new std::set<std::string>(keys_of(ambient_fields()));
  return *keys;
}
const std::set<std::string>& detect_blk() {
  static const auto* keys = new std::set<std::string>(keys_of(detect_blk_fields()));
  return *keys;
}
}  // namespace core_preset_keys

bool has_only_known_keys(const json& group, const std::set<std::string>& keys) {
  // Needed because the library reports size 0 for null and for an empty array, which would
  // otherwise match a count of zero known keys and pass.
  if (!group.is_object()) {
    return false;
  }
  // Counts the permitted keys that are present. Object keys are unique, so the count equals the
  // size only when no foreign key remains: three members of which two are known give 2 against 3
  // and fail. An empty object passes with 0 against 0.
  std::size_t known = 0;
  for (const auto& key : keys) {
    known += group.contains(key) ? 1 : 0;
  }
  return known == group.size();
}

// The callback captures by reference, which is sound because for_each_preset calls it only before
// returning.
bool parse_processor_presets(std::span<const std::uint8_t> document, core_preset_tables& tables) {
  return for_each_preset(document, [&](const json& preset, std::int32_t uid) {
    return read_group(preset, "processor_parameters", uid, tables.processor, processor_fields(),
                      core_preset_keys::processor());
  });
}

bool parse_auto_exposure_presets(std::span<const std::uint8_t> document, core_preset_tables& tables) {
  return for_each_preset(document, [&](const json& preset, std::int32_t uid) {
    // The extension is read only beside its main group: a preset that has just the extension is
    // skipped without an error.
    if (!preset.contains("auto_exposure_parameters")) {
      return true;
    }
    // The extension is read second and only when the main group succeeded, so a failure in the
    // main group makes no extension entry for that uid.
    return read_group(preset, "auto_exposure_parameters", uid, tables.auto_exposure, auto_exposure_fields(),
                      core_preset_keys::auto_exposure()) &&
           read_group(preset, "auto_exposure_parameters_extension", uid, tables.auto_exposure_extension,
                      auto_exposure_extension_fields(), core_preset_keys::auto_exposure_extension());
  });
}

// Fills only the ambient map, so it can be run without the other parsers.
bool parse_ambient_presets(std::span<const std::uint8_t> document, core_preset_tables& tables) {
  return for_each_preset(document, [&](const json& preset, std::int32_t uid) {
    return read_group(preset, "ambient_parameters", uid, tables.ambient, ambient_fields(),
                      core_preset_keys::ambient());
  });
}

// A uid gets an entry here only if its preset has this group, so the maps need not hold the same
// uids.
bool parse_detect_blk_presets(std::span<const std::uint8_t> document, core_preset_tables& tables) {
  return for_each_preset(document, [&](const json& preset, std::int32_t uid) {
    return read_group(preset, "detect_blk_parameters", uid, tables.detect_blk, detect_blk_fields(),
                      core_preset_keys::detect_blk());
  });
}

bool load_core_presets(bundle::bundle_reader& reader, core_preset_tables& tables, tq720_error_details_t* error) {
  const auto document = reader.read(core_presets_member);
  if (!document.ok) {
    return false;
  }
  // Groups that succeeded before a failing one stay in the tables, so a false result can come with
  // partly filled maps.
  for (const auto& group : group_parsers) {
    // Starting from false lets a parser that throws take the same failure path as one that returns
    // false.
    bool parsed = false;
    try {
      parsed = group.parse(document.bytes, tables);
    } catch (const std::exception& failure) {
      // The exception's own message goes only to the log; the caller's error record gets the
      // group's fixed text.
      log_error("{}: {}", group.failure_text, failure.what());
    }
    if (!parsed) {
      set_error(error, -1, group.failure_text);
      return false;
    }
  }
  return true;
}

}  // namespace tessera
