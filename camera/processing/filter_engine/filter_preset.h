/*
 * Holds the settings of a filter chain as a plain value type, with one unnamed struct for each
 * step and usually an enabled switch beside the numbers that step uses. The member initialisers
 * matter at run time: both the built-in table and the JSON reader start from a default-constructed
 * preset and overwrite parts of it, so an optional group absent from a document keeps the values
 * written here. The struct does not check itself; the limits noted on the fields are those of
 * check_filter_preset, which looks at the switches to decide which groups to test.
 */
#pragma once

// One complete parameter set of the filter chain, grouped like the
// filter-presets document, and the nine presets every engine starts with.

#include <cfloat>
#include <cstdint>
#include <string>
#include <vector>

namespace tessera {

// A default-constructed preset carries the id and name of mode1 but is not that built-in. Here
// anisotropic.enabled is false and confidence.min_confidence is 5, where the built-in has true and
// 10.
struct filter_preset_t {
  std::uint32_t id = 1;
  std::string name = "mode1";
  float unambiguous_range = 2449.2847f;  // millimetres
  // Set by the processors, never by a document: the chain then keeps the
  // unfiltered depth and confidence for blockage detection.
  bool keep_depth_for_blockage = false;
  bool keep_confidence_for_blockage = false;

  struct {
    bool enabled = false;
    float spatial_sigma_depth = 2.0f;
    float spatial_sigma_confidence = 2.0f;
  } recursive_gaussian;
  // When more than one of body, anisotropic and epsilon is enabled, the chain runs the first in
  // that order, so this group takes precedence over the other two.
  struct {
    bool enabled = false;
    // Must lie between 2 and 16 when the group is enabled; the anisotropic counts have only the
    // upper limit.
    std::int32_t iteration_count = 5;
    float boosting_coefficient = 1.0f;
    float temporal_weight = 0.1f;
    float temporal_sigma = 0.1f;
    // Only 1 and 2 are accepted.
    std::int32_t mestimator_type = 2;
    float spatial_sigma_y_intercept = 10.0f;
    float spatial_sigma_slope = 0.1f;
  } body;
  struct {
    bool enabled = false;
    std::int32_t spatial_iteration_count = 6;
    std::int32_t temporal_iteration_count = 1;
    float spatial_sigma_y_intercept = 5.0f;
    float spatial_sigma_slope = 0.03f;
    // Multiplies the intercept above before use, so the check is on the product: 5.0 x 1.0 = 5.0
    // passes, while a weight of 0 is refused. The temporal weight below works the same way.
    float spatial_sigma_weight = 1.0f;
    float temporal_sigma_y_intercept = 1.0f;
    float temporal_sigma_slope = 0.006f;
    float temporal_sigma_weight = 1.0f;
  } anisotropic;
  // Runs only if both body and anisotropic are disabled. Unlike those of body, the sigma slopes
  // and intercepts here may be zero.
  struct {
    bool enabled = false;
    bool spatial_process = false;
    bool temporal_process = false;
    float spatial_sigma_y_intercept = 3.5f;
    float spatial_sigma_slope = 0.01f;
    float temporal_sigma_y_intercept = 3.5f;
    float temporal_sigma_slope = 0.01f;
    std::int32_t spatial_tap_size = 7;
    float spatial_k_factor_verylow = 1.0f;
    float spatial_k_factor_low = 2.0f;
    float spatial_k_factor_med = 3.0f;
    float spatial_k_factor_high = 3.0f;
    std::int32_t spatial_verylow_threshold = 16;
    // Low and med must each lie between -1 and 53, with low not above med; the defaults 1 and 3
    // satisfy this. The very low threshold is separate: it only has to be zero or more. The
    // temporal trio follows the same rules.
    std::int32_t spatial_low_threshold = 1;
    std::int32_t spatial_med_threshold = 3;
    std::int32_t temporal_tap_size = 1;
    float temporal_k_factor_verylow = 0.5f;
    float temporal_k_factor_low = 0.5f;
    float temporal_k_factor_med = 0.5f;
    float temporal_k_factor_high = 0.5f;
    std::int32_t temporal_verylow_threshold = 16;
    std::int32_t temporal_low_threshold = 1;
    std::int32_t temporal_med_threshold = 3;
    bool temporal_return_rate_enable = false;
    float temporal_return_rate = 0.5f;
    bool spatial_gaussian_enable = false;
  } epsilon;
  struct {
    bool enabled = false;
    // Accepted from 1 to 31 when the filter is enabled, the same limits as the kernel of
    // confidence_sharpening.
    std::int32_t kernel_size = 3;
    float spatial_sigma = 10.0f;
    float range_sigma = 50.0f;
  } bilateral;
  struct {
    bool enabled = false;
  } median;
  struct {
    bool enabled = false;
  } post_median;
  struct {
    bool enabled = false;
    bool subsampling = false;
    bool temporal_filter_enabled = false;
    float temporal_sigma = 10.0f;
    float temporal_blend_ratio = 1.0f;
    // Both bin counts must be at least 1 when binning is enabled.
    std::int32_t num_h = 1;
    std::int32_t num_v = 1;
  } binning;
  // This switch also governs confidence_sharpening: with it off, the sharpening values are not
  // checked even if sharpening is enabled.
  struct {
    bool enabled = true;
    float min_confidence = 5.0f;
    float min_reflectance_confidence = FLT_MAX;
    float min_reflectance = 3.0f;
    float max_reflectance = 10000.0f;
    bool adaptive_min_reflectance_enabled = false;
    bool adaptive_max_reflectance_enabled = false;
    float min_dark_pixel_distance = 0.0f;
    float min_dark_pixel_confidence = FLT_MAX;
  } confidence;
  struct {
    bool enabled = false;
    std::int32_t max_bad_neighbors = 5;
  } pixel_density;
  struct {
    bool enabled = true;
    std::int32_t max_delta_depth_far = 50;
    std::int32_t max_delta_depth_close = 30;
    std::int32_t max_close_range_distance = 3000;
    float max_delta_confidence = 0.0f;
  } kill_flyings;
  struct {
    bool enabled = false;
    float normal_max_angle = 0.2f;
    std::int32_t max_distance = 2500;
    std::int32_t invalid_pixel_tag = 32001;  // read and kept; the chain writes its own code
  } normal_based_kill_flyings;
  struct {
    bool enabled = true;
    std::int32_t kernel_size = 9;
    // Must satisfy 0 <= min <= max <= 65535 when sharpening and the confidence group are both
    // enabled.
    std::int32_t min_confidence = 7;
    std::int32_t max_confidence = 100;
    // Any finite value except zero is accepted, negative ones included.
    float strength = 100.0f;
    std::int32_t max_distance = 32000;
    bool use_as_post_process = false;
  } confidence_sharpening;
  struct {
    bool enabled = false;
    bool enabled_on_confidence = false;
    std::int32_t min_valid_neighbors = 7;  // no document sets it
  } holes_filling;
  struct {
    bool enabled = true;
    std::int32_t max_distance_close = 0;
    std::int32_t max_pixel_count_close = 307200;
    std::int32_t max_pixel_count_far = 307200;
    std::int32_t max_delta_depth = 50;
  } bg_noise_removal;
  struct {
    bool enabled = false;
    bool enabled_on_confidence = false;
    std::int32_t max_pixel_count = 200;
    // Exclusive in-range bounds of line filling; no document sets them.
    std::int32_t depth_low = 0;
    std::int32_t confidence_low = 0;
    std::int32_t depth_high = 5000;
    std::int32_t confidence_high = 10000;
  } saturation_filling;
  // Has no switch, so the factor is checked in each preset and must be finite and not negative.
  struct {
    float scale_factor = 1.0f;
  } binning_confidence_scaling;
  struct {
    bool enabled = false;
  } match_invalid_depth_with_null_confidence;
  struct {
    bool enabled = false;
  } invalid_pixel_categorization;
  struct {
    bool enabled = false;
    float max_reflectance_low = 10000.0f;
    float max_reflectance_high = 1000.0f;
  } highly_reflective_aliased_pixels_detection;
  // Shared by background noise removal and saturation filling; the ratio is checked as soon as
  // either of them is enabled.
  struct {
    float max_components_ratio = 0.05926f;
  } labelization;
};

// The nine built-in presets every engine starts with, in the order mode1,
// mode2, mode3, the two pre-filter modes, FILTER_1m_SF, FILTER_5m_SF,
// FILTER_5m_DF, default_mode.
std::vector<filter_preset_t> load_builtin_filter_presets();

}  // namespace tessera
