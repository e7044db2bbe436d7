/*
 * Converts between a flat byte string and an auto-exposure test case. visit_fields alone fixes the
 * field order, and case_reader and case_writer are the two visitors that consume or append bytes
 * in that order, so a field added there changes both directions at once. The reader must have
 * visited the fields before rest() is asked for the payload. case_configuration then folds the raw
 * numbers into small ranges, so arbitrary bytes still describe a small mode.
 */
#pragma once

// The input of fuzz_auto_exposure: a small mode's geometry and phase steps,
// the auto-exposure parameters, an exposure list and the frame's exposure,
// field after field, then the payload (the rest of the input, which is also
// the mode's payload size). The seed writer writes the same fields through
// the same visit.

#include <array>
#include <cstdint>
#include <cstring>
#include <span>
#include <type_traits>
#include <vector>

#include "config/records/configuration_data.h"

namespace tessera::fuzzing {

struct auto_exposure_case {
  std::uint8_t width = 0;  // stored minus 1, likewise the height
  std::uint8_t height = 0;
  // Kept as the raw byte, like the other counts here; case_configuration reduces it by modulo, so
  // 4 and 1 mean the same number of frequencies.
  std::uint8_t frequencies = 0;
  std::uint8_t microframes_per_frequency = 0;
  std::uint8_t accumulation = 0;
  std::uint8_t components = 0;
  std::uint8_t bytes_per_pixel = 0;
  std::uint8_t lines_to_skip = 0;
  // Its length travels as one byte, so at most 255 elements survive being written and read back.
  std::vector<std::uint8_t> phase_steps;
  auto_exposure_parameters_t parameters;
  std::vector<std::int32_t> exposures;
  std::int32_t frame_exposure = 0;
};

// Calls visit(field) on every field in input order.
template <typename Visit>
void visit_fields(auto_exposure_case& c, Visit&& visit) {
  // These eight bytes open the input, so reordering the list changes the meaning of existing
  // inputs.
  for (std::uint8_t* field : {&c.width, &c.height, &c.frequencies, &c.microframes_per_frequency, &c.accumulation,
                              &c.components, &c.bytes_per_pixel, &c.lines_to_skip}) {
    visit(*field);
  }
  visit(c.phase_steps);
  auto& p = c.parameters;
  visit(p.algo_id);
  // The comma operator evaluates left to right, which keeps the input order within a line.
  visit(p.roi.x), visit(p.roi.y), visit(p.roi.width), visit(p.roi.height);
  visit(p.subsampling_ratio_x), visit(p.subsampling_ratio_y);
  visit(p.saturation_threshold), visit(p.dark_offset), visit(p.target_controllable_level);
  visit(p.target_minimum_active_illum_control_mode), visit(p.active_illum_type), visit(p.target_active_level);
  visit(p.active_noise_offset), visit(p.roi_focal_area_ratio), visit(p.saturated_pixel_percentile);
  visit(p.current_exposure_time_reducing_slope), visit(p.current_exposure_time_reducing_intercept);
  visit(p.control_point_percentile_margin), visit(p.control_point_tap_value_margin_against_saturation_level);
  visit(p.target_active_candidate_max_taps_histogram_range);
  visit(p.number_of_search_candidate_max_taps_indexes), visit(p.number_of_search_candidate_max_taps_pixels);
  visit(p.reducing_exposure_time_lpf_coefficient), visit(p.increasing_exposure_time_lpf_coefficient);
  visit(p.enable_increasing_lpf_coefficient_adaptive_control), visit(p.exposure_time_range);
  visit(p.target_active_typical_exposure_time), visit(p.enable_exposure_time_adaptive_roundup_control);
  visit(p.exposure_time_adaptive_roundup_max_tap_ratio), visit(p.exposure_time_adaptive_roundup_precision);
  visit(p.confined_microframe_index), visit(p.enable_parameter_check);
  visit(c.exposures);
  visit(c.frame_exposure);
}

// Reads fields from the front of the input; a field past its end reads as 0.
class case_reader {
 public:
  explicit case_reader(std::span<const std::uint8_t> input) : input_(input) {}

  template <typename T>
  void operator()(T& field) {
    // Tested before the arithmetic branch, since bool is arithmetic too and copying an arbitrary
    // byte into one would be undefined. Only the lowest bit counts: 2 reads as false, 3 as true.
    if constexpr (std::is_same_v<T, bool>) {
      field = (byte() & 1) != 0;
    } else if constexpr (std::is_arithmetic_v<T>) {
      std::array<std::uint8_t, sizeof(T)> bytes{};
      for (auto& b : bytes) b = byte();
      // Takes the bytes in the machine's own order: on a little-endian one, 2C 01 00 00 becomes
      // the exposure 300.
      std::memcpy(&field, bytes.data(), sizeof(T));
    } else if constexpr (std::is_same_v<T, std::vector<std::uint8_t>> || std::is_same_v<T, std::vector<std::int32_t>>) {
      // The length byte bounds the list to 255 elements. If the input ends early, the list keeps
      // its announced size and the remaining elements are 0.
      field.resize(byte());
      for (auto& element : field) (*this)(element);
    } else {
      // No length is read for other ranges, so their size must be the same when writing and
      // reading.
      for (auto& element : field) (*this)(element);
    }
  }
  // Empty once the fields used up the input; at_ stops at the input's size, so the subspan stays
  // in range.
  std::span<const std::uint8_t> rest() const { return input_.subspan(at_); }

 private:
  std::uint8_t byte() { return at_ < input_.size() ? input_[at_++] : 0; }

  std::span<const std::uint8_t> input_;
  std::size_t at_ = 0;
};

// Appends fields as case_reader reads them.
struct case_writer {
  // A reference, so a temporary writer can fill the caller's vector, which must outlive it.
  std::vector<std::uint8_t>& output;

  template <typename T>
  void operator()(T& field) {
    if constexpr (std::is_same_v<T, bool>) {
      output.push_back(field ? 1 : 0);
    } else if constexpr (std::is_arithmetic_v<T>) {
      std::array<std::uint8_t, sizeof(T)> bytes{};
      std::memcpy(bytes.data(), &field, sizeof(T));
      output.insert(output.end(), bytes.begin(), bytes.end());
    } else if constexpr (std::is_same_v<T, std::vector<std::uint8_t>> || std::is_same_v<T, std::vector<std::int32_t>>) {
      // The length has to fit in this byte for the reader to find the next field, so lists must
      // hold at most 255 elements.
      output.push_back(static_cast<std::uint8_t>(field.size()));
      for (auto& element : field) (*this)(element);
    } else {
      for (auto& element : field) (*this)(element);
    }
  }
};

// The mode the case describes; payload_size is the payload's.
inline configuration_data_t case_configuration(const auto_exposure_case& c, std::uint64_t payload_size) {
  configuration_data_t mode;
  // Widening before the addition lets 255 become 256 instead of wrapping to 0; a width is
  // therefore 1 to 256.
  mode.native_width = c.width + 1u;
  mode.native_height = c.height + 1u;
  mode.modulation_frequencies.assign(c.frequencies % 3, 100e6f);
  // The same reduced frequency count as in the list above: bytes 5 and 4 give 2 frequencies of 1
  // microframe each, so 2 in all. Zero is possible.
  mode.number_of_microframes = (c.frequencies % 3) * (c.microframes_per_frequency % 3u);
  mode.accumulation_size = c.accumulation % 3;
  mode.number_of_components = c.components % 6;
  // The component count is held in two places, which must agree.
  mode.mode_meta.component_count = c.components % 6;
  mode.bytes_per_pixel = c.bytes_per_pixel % 5;
  mode.lines_to_skip = c.lines_to_skip % 3;
  mode.phase_steps.assign(c.phase_steps.begin(), c.phase_steps.end());
  mode.payload_size = payload_size;
  // Covers the whole image; the region in the parameters is separate and comes unreduced from the
  // input.
  mode.region_of_interest = {0, 0, mode.native_width, mode.native_height};
  mode.auto_exposure_parameters = c.parameters;
  return mode;
}

}  // namespace tessera::fuzzing
