/*
 * Renders one configuration record as plain text, one "name: value" line per printed field, each
 * ended by a newline. Each line is appended to a single string through one output iterator, so the
 * order of the calls is the order of the text. The record is only read, and the finished string is
 * returned by value.
 */
#include <fmt/format.h>
#include <fmt/ranges.h>

#include "config/records/configuration_data.h"

namespace tessera {

std::string configuration_text(const configuration_data_t& c) {
  std::string text;
  // Inserts at the end of text, so the string grows as needed and no buffer size has to be
  // guessed.
  auto out = std::back_inserter(text);
  const auto& roi = c.region_of_interest;
  fmt::format_to(out, "is_calibrated: {}\n", c.is_calibrated);
  // The 0x is literal text and x gives lower case digits without padding, so 0x00300101 prints as
  // 0x300101.
  fmt::format_to(out, "uid: 0x{:x}\n", c.uid);
  fmt::format_to(out, "calibration_uid: 0x{:x}\n", c.calibration_uid);
  fmt::format_to(out, "native_width: {}\n", c.native_width);
  fmt::format_to(out, "native_height: {}\n", c.native_height);
  fmt::format_to(out, "number_of_frame_chunks: {}\n", c.number_of_frame_chunks);
  fmt::format_to(out, "bytes_per_pixel: {}\n", c.bytes_per_pixel);
  fmt::format_to(out, "stream_type: {}\n", c.stream_type);
  fmt::format_to(out, "number_of_microframes: {}\n", c.number_of_microframes);
  fmt::format_to(out, "number_of_components: {}\n", c.number_of_components);
  fmt::format_to(out, "user_frame_rate: {}\n", c.user_frame_rate);
  fmt::format_to(out, "real_frame_rate: {}\n", c.real_frame_rate);
  fmt::format_to(out, "effective_unambiguous_range: {}\n", c.effective_unambiguous_range);
  // The brackets belong to the format string, not to the join, so an empty list still prints as
  // [].
  fmt::format_to(out, "phase_steps: [{}]\n", fmt::join(c.phase_steps, ", "));
  fmt::format_to(out, "modulation_frequencies: [{}]\n", fmt::join(c.modulation_frequencies, ", "));
  fmt::format_to(out, "unambiguous_ranges: [{}]\n", fmt::join(c.unambiguous_ranges, ", "));
  fmt::format_to(out, "available_exposures: [{}]\n", fmt::join(c.available_exposures, ", "));
  fmt::format_to(out, "payload_size: {}\n", c.payload_size);
  fmt::format_to(out, "accumulation_size: {}\n", c.accumulation_size);
  // Strings are written as they stand, without quotes or escapes.
  fmt::format_to(out, "start_sequence: {}\n", c.start_sequence);
  fmt::format_to(out, "stop_sequence: {}\n", c.stop_sequence);
  fmt::format_to(out, "csv_handoffs_prefix: {}\n", c.csv_handoffs_prefix);
  fmt::format_to(out, "name: {}\n", c.name);
  // Doubled braces print as single ones: x 0, y 0, width 640 and height 480 give {0, 0, 640, 480}.
  fmt::format_to(out, "region_of_interest: {{{}, {}, {}, {}}}\n", roi.x, roi.y, roi.width, roi.height);
  fmt::format_to(out, "tsfilter_preset_pre_low_fmod: {}\n", c.tsfilter_preset_pre_low_fmod);
  fmt::format_to(out, "tsfilter_preset_pre_high_fmod: {}\n", c.tsfilter_preset_pre_high_fmod);
  fmt::format_to(out, "tsfilter_preset_post: {}\n", c.tsfilter_preset_post);
  fmt::format_to(out, "meta_frames: {}\n", c.meta_frames);
  fmt::format_to(out, "lines_to_skip: {}\n", c.lines_to_skip);
  fmt::format_to(out, "depth_conversion_enable: {}\n", c.depth_conversion_enable);
  fmt::format_to(out, "compatible_uids: [{}]\n", fmt::join(c.compatible_uids, ", "));
  // Uses the default format, unlike the hexadecimal uid and calibration_uid above.
  fmt::format_to(out, "uid_assign_to_swid: {}\n", c.uid_assign_to_swid);
  return text;
}

}  // namespace tessera
