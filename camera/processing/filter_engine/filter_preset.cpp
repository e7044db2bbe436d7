/*
 * Turns a constant table of rows into the list of built-in presets. load_builtin_filter_presets
 * walks the table in order and hands each row to make_builtin, which starts from a
 * default-constructed filter_preset_t and overwrites fields in two ways: from the row, or with a
 * constant shared by the whole table. A field touched by neither keeps the default of the struct,
 * so changing a default in filter_preset.h also changes the built-ins. There is no shared mutable
 * state; each call builds a fresh list.
 */
#include "filter_preset.h"

#include <array>

namespace tessera {

namespace {

// The values in which the built-ins differ from each other; every other
// field keeps its construction default, or the value all nine share
// (set in make_builtin).
struct builtin_row {
  // The table rows are filled by position, so the order of these members must match the columns
  // below. Two neighbouring floats swapped in one place but not the other would still compile. The
  // ids have gaps (3 is followed by 8), so an id is not an index into the table.
  std::uint32_t id;
  const char* name;
  float unambiguous_range;
  std::int32_t body_iteration_count;
  float body_boosting_coefficient;
  // One column feeds both temporal_weight and temporal_sigma of the body group; a preset needing
  // two different values would need a second column.
  float body_temporal_weight_and_sigma;
  float body_spatial_sigma_y_intercept;
  float body_spatial_sigma_slope;
  std::int32_t anisotropic_spatial_iteration_count;
  float anisotropic_spatial_sigma_y_intercept;
  float anisotropic_spatial_sigma_slope;
  float anisotropic_temporal_sigma_y_intercept;
  float anisotropic_temporal_sigma_slope;
  bool clean_up;  // kill flying, hole filling, noise removal, saturation filling
  bool confidence_enabled;
  float confidence_min_confidence;
  float confidence_min_reflectance;
  std::int32_t kill_flyings_max_delta_depth;  // far and close alike
  bool confidence_sharpening_enabled;
  std::int32_t confidence_sharpening_min_confidence;
  std::int32_t confidence_sharpening_max_confidence;
};

// clang-format off
constexpr std::array<builtin_row, 9> builtin_rows{{
  // id  name                                 range       body: it  boost  tw/ts  y-int slope  aniso: it  y-int  slope   t-int  t-slope  clean  conf  minc  minr  kf  sharp  min max
  {1,     "mode1",                             2449.2847f, 10, 1.0f,  0.1f, 10.0f, 0.1f, 6, 5.0f,  0.03f,  1.0f, 0.006f,  true,  true,  10.0f, 2.0f, 50, false, 7, 100},
  {2,     "mode2",                             2449.2847f, 10, 1.0f,  0.1f, 10.0f, 0.1f, 6, 5.0f,  0.03f,  1.0f, 0.006f,  true,  true,  10.0f, 6.0f, 50, false, 7, 100},
  {3,     "mode3",                             7347.854f,  10, 1.0f,  0.1f, 10.0f, 0.1f, 6, 5.0f,  0.03f,  1.0f, 0.006f,  true,  true,  10.0f, 6.0f, 50, false, 7, 100},
  {8,     "mode_pre_filtering_low_frequency",  3673.9299f, 3,  10.0f, 0.1f, 10.0f, 0.1f, 3, 2.5f,  0.001f, 0.5f, 0.0002f, false, false, 0.0f,  0.0f, 25, false, 7, 100},
  {9,     "mode_pre_filtering_high_frequency", 2449.2847f, 3,  10.0f, 0.1f, 10.0f, 0.1f, 3, 2.5f,  0.001f, 0.5f, 0.0002f, false, false, 0.0f,  0.0f, 25, false, 7, 100},
  {11,    "FILTER_1m_SF",                      1500.0f,    6,  10.0f, 0.1f, 10.0f, 0.1f, 6, 2.5f,  0.001f, 0.5f, 0.0002f, true,  true,  5.0f,  2.0f, 50, true,  7, 100},
  {13,    "FILTER_5m_SF",                      1500.0f,    6,  10.0f, 0.1f, 10.0f, 0.1f, 6, 2.5f,  0.001f, 0.5f, 0.0002f, true,  true,  5.0f,  3.0f, 50, true,  7, 100},
  {14,    "FILTER_5m_DF",                      1500.0f,    5,  10.0f, 0.1f, 10.0f, 0.1f, 5, 2.5f,  0.001f, 0.5f, 0.0002f, true,  true,  7.0f,  4.0f, 50, true,  14, 200},
  {65535, "default_mode",                      2449.2847f, 10, 1.0f,  0.5f, 1.0f,  0.5f, 6, 10.0f, 0.03f,  1.0f, 0.003f,  false, true,  5.0f,  5.0f, 25, false, 7, 100},
}};
// clang-format on

filter_preset_t make_builtin(const builtin_row& row) {
  // Starts from the struct defaults, so switches not set below, such as body.enabled and
  // epsilon.enabled, stay false.
  filter_preset_t p;
  p.id = row.id;
  p.name = row.name;
  p.unambiguous_range = row.unambiguous_range;
  p.recursive_gaussian.spatial_sigma_confidence = 0.0f;
  p.body.iteration_count = row.body_iteration_count;
  p.body.boosting_coefficient = row.body_boosting_coefficient;
  p.body.temporal_weight = row.body_temporal_weight_and_sigma;
  p.body.temporal_sigma = row.body_temporal_weight_and_sigma;
  p.body.spatial_sigma_y_intercept = row.body_spatial_sigma_y_intercept;
  p.body.spatial_sigma_slope = row.body_spatial_sigma_slope;
  // With body.enabled left false, this makes the anisotropic filter the I/Q filter of each
  // built-in. The body values above are filled in but take effect only if a caller switches that
  // group on.
  p.anisotropic.enabled = true;
  p.anisotropic.spatial_iteration_count = row.anisotropic_spatial_iteration_count;
  p.anisotropic.spatial_sigma_y_intercept = row.anisotropic_spatial_sigma_y_intercept;
  p.anisotropic.spatial_sigma_slope = row.anisotropic_spatial_sigma_slope;
  p.anisotropic.temporal_sigma_y_intercept = row.anisotropic_temporal_sigma_y_intercept;
  p.anisotropic.temporal_sigma_slope = row.anisotropic_temporal_sigma_slope;
  // Both epsilon passes are selected here, yet the group's own enabled switch stays false, so they
  // matter only once it is turned on.
  p.epsilon.spatial_process = true;
  p.epsilon.temporal_process = true;
  p.confidence.enabled = row.confidence_enabled;
  p.confidence.min_confidence = row.confidence_min_confidence;
  p.confidence.min_reflectance_confidence = 65535.0f;
  p.confidence.min_reflectance = row.confidence_min_reflectance;
  p.confidence.max_reflectance = 65535.0f;
  p.confidence.min_dark_pixel_confidence = 65535.0f;
  p.kill_flyings.enabled = row.clean_up;
  // The far and close limits get the same number, which replaces the differing defaults of 50 and
  // 30. The mode1 row therefore ends with 50 for both, and default_mode with 25 for both.
  p.kill_flyings.max_delta_depth_far = row.kill_flyings_max_delta_depth;
  p.kill_flyings.max_delta_depth_close = row.kill_flyings_max_delta_depth;
  // Sets the angle only; the step itself stays disabled by its default.
  p.normal_based_kill_flyings.normal_max_angle = 0.1f;
  p.confidence_sharpening.enabled = row.confidence_sharpening_enabled;
  p.confidence_sharpening.min_confidence = row.confidence_sharpening_min_confidence;
  p.confidence_sharpening.max_confidence = row.confidence_sharpening_max_confidence;
  p.confidence_sharpening.max_distance = 2500;
  p.confidence_sharpening.use_as_post_process = true;
  p.holes_filling.enabled = row.clean_up;
  p.bg_noise_removal.enabled = row.clean_up;
  p.bg_noise_removal.max_distance_close = 10;
  p.bg_noise_removal.max_pixel_count_close = 10;
  p.bg_noise_removal.max_pixel_count_far = 10;
  p.saturation_filling.enabled = row.clean_up;
  p.saturation_filling.max_pixel_count = 1000;
  return p;
}

}  // namespace

// Returns a list the caller owns and may change without affecting later calls. The rows are not
// passed through check_filter_preset here, so a new row has to keep its limits by itself, such as
// at most 16 iterations.
std::vector<filter_preset_t> load_builtin_filter_presets() {
  std::vector<filter_preset_t> presets;
  presets.reserve(builtin_rows.size());
  for (const auto& row : builtin_rows) presets.push_back(make_builtin(row));
  return presets;
}

}  // namespace tessera
