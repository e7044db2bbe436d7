/*
 * Plain value records whose member initialisers are the defaults, so a default-constructed record
 * is complete without any setup call. The larger records embed their own roi_t or fixed-size
 * arrays, hold no pointers and therefore copy by value, sharing nothing. Each record compares
 * member by member, so a new field joins the comparison by itself. Floats compare exactly: a NaN
 * makes a record unequal even to its own copy.
 */
#pragma once

#include <array>
#include <cstdint>

// The preset parameter records embedded in every configuration, with the
// values a record holds before any preset fills it.
namespace tessera {

// The default region has zero width and height, so it is empty until someone fills it. Fields are
// unsigned; a negative offset cannot be stored.
struct roi_t {
  std::uint32_t x = 0;
  std::uint32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;

  bool operator==(const roi_t&) const = default;
};

// An aggregate, like the other records here: positional initialisation follows the declaration
// order, so moving a field changes which value it receives. Of its switches only
// confidence_filtering_output_enable starts on.
struct processor_parameters_t {
  std::uint32_t dealias_input_confidence_selector = 0;
  std::uint32_t dealias_index_dual_mixed_cancel_mode = 0;
  float dealias_index_dual_mixed_invalid_th_ratio = 4.8e7f;
  float dealias_index_dual_mixed_invalid_th_offset = 0.0f;
  // The default high and low ratios lie evenly around 1, at 1.2 and 0.8; nothing here enforces
  // that low stays below high.
  float dealias_index_dual_mixed_blend_high_ratio = 1.2f;
  float dealias_index_dual_mixed_blend_low_ratio = 0.8f;
  float dealias_index_dual_mixed_diff_low_limit = 0.0f;
  float dealias_index_dual_mixed_diff_high_limit = 4.8e7f;
  bool dealias_index_dual_forced_enable = false;
  bool accumulate_iq_hdr_enable = false;
  bool accumulate_iq_hdr_sum_enable = false;
  std::uint32_t accumulate_iq_hdr_frequency_index = 1;
  // The short index is declared before the long one, yet defaults to 1 while the long one defaults
  // to 0.
  std::uint32_t accumulate_iq_hdr_short_microframe_index = 1;
  std::uint32_t accumulate_iq_hdr_long_microframe_index = 0;
  bool confidence_saturation_filling_enable = false;
  bool color_dependency_correction_enable = false;
  // The empty braces set all six floats to zero; without them a default-constructed record would
  // hold indeterminate values.
  std::array<float, 6> color_dependency_correction_control_points_single{};
  std::array<float, 6> color_dependency_correction_control_points_dual_low{};
  std::array<float, 6> color_dependency_correction_control_points_dual_high{};
  bool depth_integration_correction_enable = false;
  float depth_integration_correction_slope = -0.01f;
  bool confidence_filtering_output_enable = true;

  bool operator==(const processor_parameters_t&) const = default;
};

// Carries its own region, thresholds and exposure range. Some defaults also appear in other
// records below, but they are separate copies, so changing one here does not change the others.
struct auto_exposure_parameters_t {
  std::int32_t algo_id = 2;
  roi_t roi;
  std::uint32_t subsampling_ratio_x = 3;
  std::uint32_t subsampling_ratio_y = 3;
  std::uint16_t saturation_threshold = 1600;
  std::uint16_t dark_offset = 180;
  // The default is 90 percent of saturation_threshold, 1600 * 0.9 = 1440. It is a stored number,
  // not a derived one, and does not follow a changed threshold.
  std::uint16_t target_controllable_level = 1440;
  bool target_minimum_active_illum_control_mode = false;
  std::uint32_t active_illum_type = 0;
  float target_active_level = 5.0f;
  std::array<float, 2> active_noise_offset{8.5f, 8.5f};
  float roi_focal_area_ratio = 1.0f;
  std::array<float, 2> saturated_pixel_percentile{0.01f, 0.01f};
  std::array<float, 2> current_exposure_time_reducing_slope{-5.0f, -5.0f};
  std::array<float, 2> current_exposure_time_reducing_intercept{1.0f, 1.0f};
  float control_point_percentile_margin = 0.0025f;
  float control_point_tap_value_margin_against_saturation_level = 0.9f;
  std::array<float, 2> target_active_candidate_max_taps_histogram_range{0.0f, 1.0f};
  std::uint32_t number_of_search_candidate_max_taps_indexes = 5;
  std::uint32_t number_of_search_candidate_max_taps_pixels = 10;
  float reducing_exposure_time_lpf_coefficient = 0.9f;
  std::array<float, 2> increasing_exposure_time_lpf_coefficient{0.9f, 0.9f};
  bool enable_increasing_lpf_coefficient_adaptive_control = false;
  std::array<std::uint16_t, 2> exposure_time_range{10, 1000};
  // The default 420 lies inside the default exposure_time_range of 10 to 1000; the record itself
  // does not check this.
  std::uint16_t target_active_typical_exposure_time = 420;
  bool enable_exposure_time_adaptive_roundup_control = false;
  float exposure_time_adaptive_roundup_max_tap_ratio = 0.99f;
  float exposure_time_adaptive_roundup_precision = 0.2f;
  // Signed so that it can hold -1, which is no valid index.
  std::int32_t confined_microframe_index = -1;
  bool enable_parameter_check = true;
  // Auto exposure switched on for the mode (tq720_set_auto_exposure); no
  // preset sets it, so it starts off.
  bool enabled = false;

  bool operator==(const auto_exposure_parameters_t&) const = default;
};

// Repeats the 10 to 1000 range of auto_exposure_parameters_t as its own copy, but its enabled
// starts true where the other starts false.
struct auto_exposure_extension_t {
  std::array<std::uint16_t, 2> exposure_time_range{10, 1000};
  bool enabled = true;

  bool operator==(const auto_exposure_extension_t&) const = default;
};

// Its dark_offset and saturation_threshold start at the same 180 and 1600 as in
// auto_exposure_parameters_t and have to be changed separately.
struct ambient_parameters_t {
  roi_t roi;
  std::uint16_t dark_offset = 180;
  std::uint16_t saturation_threshold = 1600;
  std::uint32_t sampling_ratio_x = 10;
  std::uint32_t sampling_ratio_y = 10;
  std::uint32_t normalized_integration_time = 400;
  std::array<std::uint16_t, 2> confidence_control_point{200, 300};
  bool enable_normalized_ambient = true;
  bool enable_parameter_check = true;

  bool operator==(const ambient_parameters_t&) const = default;
};

// Detection starts off, though the limits already hold usable numbers. The 16-bit fields hold at
// most 65535; a larger value assigned at run time wraps.
struct detect_blk_parameters_t {
  roi_t roi;
  bool enable_detect = false;
  std::uint16_t max_roi_valid_pixel_number = 35;
  std::uint16_t max_roi_valid_average_depth = 2500;
  // With the default 0, an unsigned count can never fall below this minimum.
  std::uint16_t min_all_valid_pixel_number = 0;
  std::uint16_t depth_most_frequent_bin_number = 4;
  std::array<std::uint16_t, 2> depth_most_frequent_count_value_range{70, 300};
  std::uint16_t min_near_distance_pixel_number = 150;
  std::uint16_t near_distance_depth_bin_number = 4;
  std::array<float, 2> roi_confidence_average_range{0.3f, 2.0f};
  std::array<std::uint16_t, 2> state_switching_count{3, 3};

  bool operator==(const detect_blk_parameters_t&) const = default;
};

}  // namespace tessera
