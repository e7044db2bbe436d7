/*
 * Derives the timing figures of a mode from its meta object and renders them as JSON text for one
 * mode or as a CSV table of all modes. Both renderings go through timing_of, so they show the same
 * numbers. A mode with an empty meta object gets default figures with has_meta false, and each
 * rendering has a shorter form for it. A required field that is missing or of the wrong type
 * throws a source_error.
 */
#include "mode_summary.h"

#include <algorithm>
#include <numeric>

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace bundlegen {
namespace {

// In metres per second. Half of 299792458 is 149896229, but floats of this size are 16 apart and
// 149896224 is the nearest one.
constexpr float half_speed_of_light = 149896224.0f;

unsigned count_of(const mode_source& mode, const char* field) {
  return static_cast<unsigned>(to_int32(mode.file, require(mode.file, mode.meta(), field), field));
}

// An absent length counts as 0, whereas count_of and floats_of throw when their field is missing.
float length_of(const mode_source& mode, const char* field) {
  return mode.meta().contains(field) ? to_float(mode.file, mode.meta().at(field), field) : 0.0f;
}

std::vector<float> floats_of(const mode_source& mode, const char* field) {
  std::vector<float> values;
  // Iterating a bare JSON number visits it once, so 5 and [5] give the same single value.
  for (const auto& value : require(mode.file, mode.meta(), field)) {
    values.push_back(to_float(mode.file, value, field));
  }
  return values;
}

std::string software_ids_of(const configuration_source& source, std::uint32_t uid) {
  std::vector<std::string> ids;
  for (const auto id : source.software_ids_allowing(uid)) {
    ids.push_back(fmt::format("0x{:08X}", id));
  }
  // Spaces separate the ids because the result fills one column of a comma-separated row. No ids
  // gives an empty column.
  return fmt::format("{}", fmt::join(ids, " "));
}

}  // namespace

mode_timing timing_of(const mode_source& mode) {
  mode_timing timing;
  if (mode.meta().empty()) {
    return timing;
  }
  timing.has_meta = true;
  timing.width = count_of(mode, "hardware_width");
  timing.height = count_of(mode, "hardware_height");
  timing.uframes = count_of(mode, "uframe_count");
  timing.components = count_of(mode, "component_count");
  timing.frequencies = floats_of(mode, "modulation_frequencies");
  // unique drops only neighbouring duplicates, so the sort must come first: 80, 60, 80 MHz becomes
  // 60, 80. The range below also relies on the lowest frequency being first. The phase steps keep
  // their source order and duplicates.
  std::sort(timing.frequencies.begin(), timing.frequencies.end());
  timing.frequencies.erase(std::unique(timing.frequencies.begin(), timing.frequencies.end()), timing.frequencies.end());
  timing.phase_steps = floats_of(mode, "phase_steps");
  timing.component_length = length_of(mode, "component_length");
  timing.uframe_dead_length = length_of(mode, "uframe_dead_length");
  timing.frame_dead_length = length_of(mode, "frame_dead_length");
  timing.frame_su_length = length_of(mode, "frame_su_length");
  // The library's real-rate formula, in single precision as it computes it.
  timing.real_frame_rate =
      1.0f / ((static_cast<float>(timing.components) * timing.component_length + timing.uframe_dead_length) *
                  static_cast<float>(timing.uframes) +
              timing.frame_dead_length + timing.frame_su_length);
  // Two distinct frequencies repeat together at their greatest common divisor: 60 and 80 MHz share
  // 20 MHz, which gives about 7.49 metres. With one frequency, or more than two, the lowest alone
  // decides, so 60 MHz gives about 2.5 metres.
  if (timing.frequencies.size() == 2) {
    const auto divisor = std::gcd(static_cast<std::uint32_t>(timing.frequencies[0]),
                                  static_cast<std::uint32_t>(timing.frequencies[1]));
    timing.range = half_speed_of_light / static_cast<float>(divisor);
  } else if (!timing.frequencies.empty()) {
    timing.range = half_speed_of_light / timing.frequencies[0];
  }
  // An absent dutof_mode counts as 4, which means 4 bytes per pixel on the tq720 families and 2 on
  // the others.
  const unsigned dutof = mode.meta().contains("dutof_mode") ? count_of(mode, "dutof_mode") : 4;
  timing.bytes_per_pixel = bytes_per_pixel_of(mode.family, dutof);
  return timing;
}

unsigned bytes_per_pixel_of(const std::string& family, unsigned dutof_mode) {
  // The family picks which mode number is the wide one: mode 8 gives 4 bytes on tq590a but 2 on
  // tq720a.
  return (family.starts_with("tq720") ? dutof_mode == 4 : dutof_mode == 8) ? 4 : 2;
}

std::string timing_summary(const mode_source& mode) {
  const auto timing = timing_of(mode);
  if (!timing.has_meta) {
    return fmt::format("{{\n  \"uid\": \"0x{:04X}\",\n  \"name\": \"{}\",\n  \"take_as_stored\": true\n}}\n", mode.uid,
                       mode.name);
  }
  // Only the number of register definitions is reported, and an absent list counts as 0.
  const auto registers = mode.meta().contains("reg_define") ? mode.meta().at("reg_define").size() : 0;
  return fmt::format(
      "{{\n  \"uid\": \"0x{:04X}\",\n  \"name\": \"{}\",\n  \"hardware_width\": {},\n  \"hardware_height\": {},\n"
      "  \"uframe_count\": {},\n  \"component_count\": {},\n  \"modulation_frequencies\": [{}],\n"
      "  \"component_length\": {},\n  \"uframe_dead_length\": {},\n  \"frame_dead_length\": {},\n"
      "  \"frame_su_length\": {},\n  \"real_frame_rate\": {},\n  \"register_definitions\": {}\n}}\n",
      mode.uid, mode.name, timing.width, timing.height, timing.uframes, timing.components,
      fmt::join(timing.frequencies, ", "), timing.component_length, timing.uframe_dead_length,
      timing.frame_dead_length, timing.frame_su_length, timing.real_frame_rate, registers);
}

std::string supported_modes_csv(const configuration_source& source) {
  std::string csv =
      "mode_name,uid,module,software_ids,features,component_length,uframe_dead_length,frame_dead_length,"
      "frame_su_length,hardware_width,hardware_height,modulation_frequencies,phase_steps,frame_rate,range,"
      "bytes_per_pixel\n";
  for (const auto& mode : source.modes) {
    const auto timing = timing_of(mode);
    // These are the first five of the sixteen columns, and the trailing comma leads into the other
    // eleven. Lists inside a column are joined with spaces to keep the column count fixed.
    fmt::format_to(std::back_inserter(csv), "{},0x{:04X},{},{},{},", mode.name, mode.uid, mode.family,
                   software_ids_of(source, mode.uid), fmt::join(mode.features, " "));
    if (timing.has_meta) {
      fmt::format_to(std::back_inserter(csv), "{},{},{},{},{},{},{},{},{},{},{}", timing.component_length,
                     timing.uframe_dead_length, timing.frame_dead_length, timing.frame_su_length, timing.width,
                     timing.height, fmt::join(timing.frequencies, " "), fmt::join(timing.phase_steps, " "),
                     timing.real_frame_rate, timing.range, timing.bytes_per_pixel);
    } else {
      // Ten commas delimit eleven empty columns, so the row stays as wide as the header. A column
      // added to the header needs one more here and in the branch above.
      csv += ",,,,,,,,,,";
    }
    csv += '\n';
  }
  return csv;
}

}  // namespace bundlegen
