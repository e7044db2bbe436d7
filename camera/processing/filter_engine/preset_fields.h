/*
 * Walks every listed field of a filter preset in one fixed order, handing each to a caller's
 * visitor together with its group name, key and group kind. visit_preset_fields opens a block per
 * group, builds a group_in that remembers the group and the visitor, and calls it once per key.
 * Nothing is read, stored or checked here: what happens to a field, and to an absent group, is up
 * to the visitor. Each group's keys come in one run and the required groups precede the optional
 * ones, so a visitor can tell a new group by the change of name.
 */
#pragma once

// The fields the filter-presets document carries, in reading order: one
// list that the reader, the document writer of the tests and the field
// comparisons all walk.

#include <string_view>

#include "filter_preset.h"

namespace tessera {

// The kind belongs to the whole group, not to a single key, and is repeated with each field of it.
// The walk makes no difference between the two kinds itself; it only passes the value on.
enum class preset_group { required_group, optional_group };

// Hands `visitor` the group, key and field of each entry:
// visitor(group, kind, key, field), field a bool, std::int32_t or float
// (const when the preset is).
template <typename Visitor>
struct group_in {
  // A reference, so that state the visitor gathers lasts from group to group. For an lvalue
  // visitor, Visitor is deduced as a reference type and collapses to the same thing here; a
  // temporary visitor lives until the walk returns.
  Visitor& visitor;
  // The walk fills this from a string literal, as it does the keys, so a visitor may keep the
  // views after the call.
  std::string_view group;
  preset_group kind;

  // Field is deduced from the member, const included, so a visitor needs a call that fits bool,
  // std::int32_t and float. An overload set can treat the three differently without any type tag
  // in the list.
  template <typename Field>
  void operator()(std::string_view key, Field& field) const {
    // The visitor's result is dropped, so only an exception ends the walk early, and the fields
    // before it have been visited by then.
    visitor(group, kind, key, field);
  }
};

// The groups of "filters" and their keys; "name", "id" and
// "unambiguous_range" come before them and are not listed.
template <typename Preset, typename Visitor>
void visit_preset_fields(Preset& p, Visitor&& visitor) {
  {
    // The braces around each group let the name `in` be used again. Key and member are paired by
    // hand: two members of the same type swapped by mistake still compile, and a member with no
    // line here is passed over by every walker without a diagnostic.
    const group_in<Visitor> in{visitor, "confidence", preset_group::required_group};
    in("enabled", p.confidence.enabled);
    in("min_confidence", p.confidence.min_confidence);
    in("min_reflectance_confidence", p.confidence.min_reflectance_confidence);
    in("min_reflectance", p.confidence.min_reflectance);
    in("max_reflectance", p.confidence.max_reflectance);
    in("adaptive_min_reflectance_enabled", p.confidence.adaptive_min_reflectance_enabled);
    in("adaptive_max_reflectance_enabled", p.confidence.adaptive_max_reflectance_enabled);
    in("min_dark_pixel_distance", p.confidence.min_dark_pixel_distance);
    in("min_dark_pixel_confidence", p.confidence.min_dark_pixel_confidence);
  }
  {
    const group_in<Visitor> in{visitor, "body", preset_group::required_group};
    in("enabled", p.body.enabled);
    in("iteration_count", p.body.iteration_count);
    in("boosting_coefficient", p.body.boosting_coefficient);
    in("temporal_weight", p.body.temporal_weight);
    in("temporal_sigma", p.body.temporal_sigma);
    in("mestimator_type", p.body.mestimator_type);
    in("spatial_sigma_y_intercept", p.body.spatial_sigma_y_intercept);
    in("spatial_sigma_slope", p.body.spatial_sigma_slope);
  }
  {
    const group_in<Visitor> in{visitor, "anisotropic", preset_group::required_group};
    in("enabled", p.anisotropic.enabled);
    in("spatial_iteration_count", p.anisotropic.spatial_iteration_count);
    in("temporal_iteration_count", p.anisotropic.temporal_iteration_count);
    // Slope comes before intercept here, while the body group has them the other way round. The
    // order is what a writer built on this walk would put out, so tidying it changes that output.
    in("spatial_sigma_slope", p.anisotropic.spatial_sigma_slope);
    in("spatial_sigma_y_intercept", p.anisotropic.spatial_sigma_y_intercept);
    in("spatial_sigma_weight", p.anisotropic.spatial_sigma_weight);
    in("temporal_sigma_slope", p.anisotropic.temporal_sigma_slope);
    in("temporal_sigma_y_intercept", p.anisotropic.temporal_sigma_y_intercept);
    in("temporal_sigma_weight", p.anisotropic.temporal_sigma_weight);
  }
  {
    const group_in<Visitor> in{visitor, "epsilon", preset_group::required_group};
    in("enabled", p.epsilon.enabled);
    in("spatial_process", p.epsilon.spatial_process);
    in("temporal_process", p.epsilon.temporal_process);
    in("spatial_sigma_slope", p.epsilon.spatial_sigma_slope);
    in("spatial_sigma_y_intercept", p.epsilon.spatial_sigma_y_intercept);
    in("temporal_sigma_slope", p.epsilon.temporal_sigma_slope);
    in("temporal_sigma_y_intercept", p.epsilon.temporal_sigma_y_intercept);
    in("spatial_tap_size", p.epsilon.spatial_tap_size);
    // Four factors go with three thresholds, from verylow to med; there is no key for a high
    // threshold. The temporal half below has the same shape.
    in("spatial_k_factor_verylow", p.epsilon.spatial_k_factor_verylow);
    in("spatial_k_factor_low", p.epsilon.spatial_k_factor_low);
    in("spatial_k_factor_med", p.epsilon.spatial_k_factor_med);
    in("spatial_k_factor_high", p.epsilon.spatial_k_factor_high);
    in("spatial_verylow_threshold", p.epsilon.spatial_verylow_threshold);
    in("spatial_low_threshold", p.epsilon.spatial_low_threshold);
    in("spatial_med_threshold", p.epsilon.spatial_med_threshold);
    in("temporal_tap_size", p.epsilon.temporal_tap_size);
    in("temporal_k_factor_verylow", p.epsilon.temporal_k_factor_verylow);
    in("temporal_k_factor_low", p.epsilon.temporal_k_factor_low);
    in("temporal_k_factor_med", p.epsilon.temporal_k_factor_med);
    in("temporal_k_factor_high", p.epsilon.temporal_k_factor_high);
    in("temporal_verylow_threshold", p.epsilon.temporal_verylow_threshold);
    in("temporal_low_threshold", p.epsilon.temporal_low_threshold);
    in("temporal_med_threshold", p.epsilon.temporal_med_threshold);
    in("temporal_return_rate_enable", p.epsilon.temporal_return_rate_enable);
    in("temporal_return_rate", p.epsilon.temporal_return_rate);
    // A spatial key that comes after all the temporal ones, so the spatial keys of this group are
    // not one unbroken run.
    in("spatial_gaussian_enable", p.epsilon.spatial_gaussian_enable);
  }
  {
    const group_in<Visitor> in{visitor, "bilateral", preset_group::required_group};
    in("enabled", p.bilateral.enabled);
    in("kernel_size", p.bilateral.kernel_size);
    in("spatial_sigma", p.bilateral.spatial_sigma);
    in("range_sigma", p.bilateral.range_sigma);
  }
  {
    const group_in<Visitor> in{visitor, "recursive_gaussian", preset_group::required_group};
    in("enabled", p.recursive_gaussian.enabled);
    in("spatial_sigma_depth", p.recursive_gaussian.spatial_sigma_depth);
    in("spatial_sigma_confidence", p.recursive_gaussian.spatial_sigma_confidence);
  }
  {
    const group_in<Visitor> in{visitor, "median", preset_group::required_group};
    in("enabled", p.median.enabled);
  }
  {
    const group_in<Visitor> in{visitor, "post_median", preset_group::required_group};
    in("enabled", p.post_median.enabled);
  }
  {
    const group_in<Visitor> in{visitor, "pixel_density", preset_group::required_group};
    in("enabled", p.pixel_density.enabled);
    in("max_bad_neighbors", p.pixel_density.max_bad_neighbors);
  }
  {
    const group_in<Visitor> in{visitor, "binning", preset_group::required_group};
    in("enabled", p.binning.enabled);
    in("subsampling", p.binning.subsampling);
    in("num_h", p.binning.num_h);
    in("num_v", p.binning.num_v);
    in("temporal_filter_enabled", p.binning.temporal_filter_enabled);
    in("temporal_sigma", p.binning.temporal_sigma);
    in("temporal_blend_ratio", p.binning.temporal_blend_ratio);
  }
  {
    const group_in<Visitor> in{visitor, "kill_flyings", preset_group::required_group};
    in("enabled", p.kill_flyings.enabled);
    in("max_close_range_distance", p.kill_flyings.max_close_range_distance);
    in("max_delta_depth_close", p.kill_flyings.max_delta_depth_close);
    in("max_delta_depth_far", p.kill_flyings.max_delta_depth_far);
    in("max_delta_confidence", p.kill_flyings.max_delta_confidence);
  }
  {
    const group_in<Visitor> in{visitor, "normal_based_kill_flyings", preset_group::required_group};
    in("enabled", p.normal_based_kill_flyings.enabled);
    in("normal_max_angle", p.normal_based_kill_flyings.normal_max_angle);
    in("max_distance", p.normal_based_kill_flyings.max_distance);
    in("invalid_pixel_tag", p.normal_based_kill_flyings.invalid_pixel_tag);
  }
  {
    const group_in<Visitor> in{visitor, "holes_filling", preset_group::required_group};
    in("enabled", p.holes_filling.enabled);
    in("enabled_on_confidence", p.holes_filling.enabled_on_confidence);
  }
  {
    const group_in<Visitor> in{visitor, "bg_noise_removal", preset_group::required_group};
    in("enabled", p.bg_noise_removal.enabled);
    // This and the two pixel counts are the values that background_noise_settings in labelling.h
    // holds; the switch and the depth step are kept out of it.
    in("max_distance_close", p.bg_noise_removal.max_distance_close);
    in("max_pixel_count_close", p.bg_noise_removal.max_pixel_count_close);
    in("max_pixel_count_far", p.bg_noise_removal.max_pixel_count_far);
    // The step that labelize takes: neighbours join when their depths differ by less than it. With
    // 50, depths 1000 and 1049 fall in one region, 1000 and 1050 do not join directly.
    in("max_delta_depth", p.bg_noise_removal.max_delta_depth);
  }
  {
    const group_in<Visitor> in{visitor, "confidence_sharpening", preset_group::required_group};
    in("enabled", p.confidence_sharpening.enabled);
    in("use_as_post_process", p.confidence_sharpening.use_as_post_process);
    in("kernel_size", p.confidence_sharpening.kernel_size);
    in("strength", p.confidence_sharpening.strength);
    in("max_confidence", p.confidence_sharpening.max_confidence);
    // The confidence group has a min_confidence too, and "enabled" recurs in many groups, so a key
    // identifies a field only together with its group.
    in("min_confidence", p.confidence_sharpening.min_confidence);
    in("max_distance", p.confidence_sharpening.max_distance);
  }
  {
    const group_in<Visitor> in{visitor, "saturation_filling", preset_group::required_group};
    in("enabled", p.saturation_filling.enabled);
    in("enabled_on_confidence", p.saturation_filling.enabled_on_confidence);
    in("max_pixel_count", p.saturation_filling.max_pixel_count);
  }
  {
    const group_in<Visitor> in{visitor, "binning_confidence_scaling", preset_group::optional_group};
    // This group has no "enabled" key, nor has labelization below, so a visitor must not count on
    // finding a switch in each group.
    in("scale_factor", p.binning_confidence_scaling.scale_factor);
  }
  {
    const group_in<Visitor> in{visitor, "match_invalid_depth_with_null_confidence", preset_group::optional_group};
    in("enabled", p.match_invalid_depth_with_null_confidence.enabled);
  }
  {
    const group_in<Visitor> in{visitor, "invalid_pixel_categorization", preset_group::optional_group};
    in("enabled", p.invalid_pixel_categorization.enabled);
  }
  {
    const group_in<Visitor> in{visitor, "highly_reflective_aliased_pixels_detection", preset_group::optional_group};
    in("enabled", p.highly_reflective_aliased_pixels_detection.enabled);
    in("max_reflectance_low", p.highly_reflective_aliased_pixels_detection.max_reflectance_low);
    in("max_reflectance_high", p.highly_reflective_aliased_pixels_detection.max_reflectance_high);
  }
  {
    const group_in<Visitor> in{visitor, "labelization", preset_group::optional_group};
    // The ratio that set_label_capacity turns into a label limit. NaN, zero or a negative value
    // gives a limit of 5, which leaves room for a single region, as region labels start at 4.
    in("max_components_ratio", p.labelization.max_components_ratio);
  }
}

}  // namespace tessera
