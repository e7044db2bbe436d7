#include "filter_presets_json.h"

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>

#include "ts_filter.h"

namespace tessera {

namespace {

using json = nlohmann::json;

[[noreturn]] void refuse_value(const std::string& key) {
  throw std::runtime_error("invalid value of element '" + key + "' in the json file");
}

// The JSON library's own type error, for a boolean where a number belongs
// (the library would read it as 0 or 1).
void require_number(const json& value) {
  if (!value.is_number()) {
    throw json::type_error::create(302, std::string("type must be number, but is ") + value.type_name(), &value);
  }
}

// Integers modulo 2^32; fractions truncated toward zero and then required
// to fit the field.
template <typename T>
T integer_value(const json& value, const std::string& key) {
  require_number(value);
  if (value.is_number_unsigned()) return static_cast<T>(static_cast<std::uint32_t>(value.get<std::uint64_t>()));
  if (value.is_number_integer()) return static_cast<T>(static_cast<std::uint32_t>(value.get<std::int64_t>()));
  const double truncated = std::trunc(value.get<double>());
  if (!(truncated >= static_cast<double>(std::numeric_limits<T>::min()) &&
        truncated <= static_cast<double>(std::numeric_limits<T>::max()))) {
    refuse_value(key);
  }
  return static_cast<T>(truncated);
}

float float_value(const json& value, const std::string& key) {
  require_number(value);
  const double number = value.get<double>();
  if (!(std::fabs(number) <= static_cast<double>(FLT_MAX))) refuse_value(key);
  return static_cast<float>(number);
}

// The keys of one group of "filters", each required.
class group_reader {
 public:
  group_reader(const json& filters, const std::string& name) : group_(get_required_element(filters, name)) {}

  void flag(const std::string& key, bool& field) const { field = get_required_element(group_, key).get<bool>(); }
  void integer(const std::string& key, std::int32_t& field) const {
    field = integer_value<std::int32_t>(get_required_element(group_, key), key);
  }
  void real(const std::string& key, float& field) const { field = float_value(get_required_element(group_, key), key); }

 private:
  const json& group_;
};

void read_required_groups(const json& filters, filter_preset_t& p) {
  {
    const group_reader g(filters, "confidence");
    auto& c = p.confidence;
    g.flag("enabled", c.enabled);
    g.real("min_confidence", c.min_confidence);
    g.real("min_reflectance_confidence", c.min_reflectance_confidence);
    g.real("min_reflectance", c.min_reflectance);
    g.real("max_reflectance", c.max_reflectance);
    g.flag("adaptive_min_reflectance_enabled", c.adaptive_min_reflectance_enabled);
    g.flag("adaptive_max_reflectance_enabled", c.adaptive_max_reflectance_enabled);
    g.real("min_dark_pixel_distance", c.min_dark_pixel_distance);
    g.real("min_dark_pixel_confidence", c.min_dark_pixel_confidence);
  }
  {
    const group_reader g(filters, "body");
    auto& b = p.body;
    g.flag("enabled", b.enabled);
    g.integer("iteration_count", b.iteration_count);
    g.real("boosting_coefficient", b.boosting_coefficient);
    g.real("temporal_weight", b.temporal_weight);
    g.real("temporal_sigma", b.temporal_sigma);
    g.integer("mestimator_type", b.mestimator_type);
    g.real("spatial_sigma_y_intercept", b.spatial_sigma_y_intercept);
    g.real("spatial_sigma_slope", b.spatial_sigma_slope);
  }
  {
    const group_reader g(filters, "anisotropic");
    auto& a = p.anisotropic;
    g.flag("enabled", a.enabled);
    g.integer("spatial_iteration_count", a.spatial_iteration_count);
    g.integer("temporal_iteration_count", a.temporal_iteration_count);
    g.real("spatial_sigma_slope", a.spatial_sigma_slope);
    g.real("spatial_sigma_y_intercept", a.spatial_sigma_y_intercept);
    g.real("spatial_sigma_weight", a.spatial_sigma_weight);
    g.real("temporal_sigma_slope", a.temporal_sigma_slope);
    g.real("temporal_sigma_y_intercept", a.temporal_sigma_y_intercept);
    g.real("temporal_sigma_weight", a.temporal_sigma_weight);
  }
  {
    const group_reader g(filters, "epsilon");
    auto& e = p.epsilon;
    g.flag("enabled", e.enabled);
    g.flag("spatial_process", e.spatial_process);
    g.flag("temporal_process", e.temporal_process);
    g.real("spatial_sigma_slope", e.spatial_sigma_slope);
    g.real("spatial_sigma_y_intercept", e.spatial_sigma_y_intercept);
    g.real("temporal_sigma_slope", e.temporal_sigma_slope);
    g.real("temporal_sigma_y_intercept", e.temporal_sigma_y_intercept);
    g.integer("spatial_tap_size", e.spatial_tap_size);
    g.real("spatial_k_factor_verylow", e.spatial_k_factor_verylow);
    g.real("spatial_k_factor_low", e.spatial_k_factor_low);
    g.real("spatial_k_factor_med", e.spatial_k_factor_med);
    g.real("spatial_k_factor_high", e.spatial_k_factor_high);
    g.integer("spatial_verylow_threshold", e.spatial_verylow_threshold);
    g.integer("spatial_low_threshold", e.spatial_low_threshold);
    g.integer("spatial_med_threshold", e.spatial_med_threshold);
    g.integer("temporal_tap_size", e.temporal_tap_size);
    g.real("temporal_k_factor_verylow", e.temporal_k_factor_verylow);
    g.real("temporal_k_factor_low", e.temporal_k_factor_low);
    g.real("temporal_k_factor_med", e.temporal_k_factor_med);
    g.real("temporal_k_factor_high", e.temporal_k_factor_high);
    g.integer("temporal_verylow_threshold", e.temporal_verylow_threshold);
    g.integer("temporal_low_threshold", e.temporal_low_threshold);
    g.integer("temporal_med_threshold", e.temporal_med_threshold);
    g.flag("temporal_return_rate_enable", e.temporal_return_rate_enable);
    g.real("temporal_return_rate", e.temporal_return_rate);
    g.flag("spatial_gaussian_enable", e.spatial_gaussian_enable);
  }
  {
    const group_reader g(filters, "bilateral");
    g.flag("enabled", p.bilateral.enabled);
    g.integer("kernel_size", p.bilateral.kernel_size);
    g.real("spatial_sigma", p.bilateral.spatial_sigma);
    g.real("range_sigma", p.bilateral.range_sigma);
  }
  {
    const group_reader g(filters, "recursive_gaussian");
    g.flag("enabled", p.recursive_gaussian.enabled);
    g.real("spatial_sigma_depth", p.recursive_gaussian.spatial_sigma_depth);
    g.real("spatial_sigma_confidence", p.recursive_gaussian.spatial_sigma_confidence);
  }
  group_reader(filters, "median").flag("enabled", p.median.enabled);
  group_reader(filters, "post_median").flag("enabled", p.post_median.enabled);
  {
    const group_reader g(filters, "pixel_density");
    g.flag("enabled", p.pixel_density.enabled);
    g.integer("max_bad_neighbors", p.pixel_density.max_bad_neighbors);
  }
  {
    const group_reader g(filters, "binning");
    auto& b = p.binning;
    g.flag("enabled", b.enabled);
    g.flag("subsampling", b.subsampling);
    g.integer("num_h", b.num_h);
    g.integer("num_v", b.num_v);
    g.flag("temporal_filter_enabled", b.temporal_filter_enabled);
    g.real("temporal_sigma", b.temporal_sigma);
    g.real("temporal_blend_ratio", b.temporal_blend_ratio);
  }
  {
    const group_reader g(filters, "kill_flyings");
    auto& k = p.kill_flyings;
    g.flag("enabled", k.enabled);
    g.integer("max_close_range_distance", k.max_close_range_distance);
    g.integer("max_delta_depth_close", k.max_delta_depth_close);
    g.integer("max_delta_depth_far", k.max_delta_depth_far);
    g.real("max_delta_confidence", k.max_delta_confidence);
  }
  {
    const group_reader g(filters, "normal_based_kill_flyings");
    auto& n = p.normal_based_kill_flyings;
    g.flag("enabled", n.enabled);
    g.real("normal_max_angle", n.normal_max_angle);
    g.integer("max_distance", n.max_distance);
    g.integer("invalid_pixel_tag", n.invalid_pixel_tag);
  }
  {
    const group_reader g(filters, "holes_filling");
    g.flag("enabled", p.holes_filling.enabled);
    g.flag("enabled_on_confidence", p.holes_filling.enabled_on_confidence);
  }
  {
    const group_reader g(filters, "bg_noise_removal");
    auto& b = p.bg_noise_removal;
    g.flag("enabled", b.enabled);
    g.integer("max_distance_close", b.max_distance_close);
    g.integer("max_pixel_count_close", b.max_pixel_count_close);
    g.integer("max_pixel_count_far", b.max_pixel_count_far);
    g.integer("max_delta_depth", b.max_delta_depth);
  }
  {
    const group_reader g(filters, "confidence_sharpening");
    auto& c = p.confidence_sharpening;
    g.flag("enabled", c.enabled);
    g.flag("use_as_post_process", c.use_as_post_process);
    g.integer("kernel_size", c.kernel_size);
    g.real("strength", c.strength);
    g.integer("max_confidence", c.max_confidence);
    g.integer("min_confidence", c.min_confidence);
    g.integer("max_distance", c.max_distance);
  }
  {
    const group_reader g(filters, "saturation_filling");
    g.flag("enabled", p.saturation_filling.enabled);
    g.flag("enabled_on_confidence", p.saturation_filling.enabled_on_confidence);
    g.integer("max_pixel_count", p.saturation_filling.max_pixel_count);
  }
}

// Read only when "filters" has them; their keys are then required.
void read_optional_groups(const json& filters, filter_preset_t& p) {
  if (has_element(filters, "binning_confidence_scaling")) {
    group_reader(filters, "binning_confidence_scaling").real("scale_factor", p.binning_confidence_scaling.scale_factor);
  }
  if (has_element(filters, "match_invalid_depth_with_null_confidence")) {
    group_reader(filters, "match_invalid_depth_with_null_confidence")
        .flag("enabled", p.match_invalid_depth_with_null_confidence.enabled);
  }
  if (has_element(filters, "invalid_pixel_categorization")) {
    group_reader(filters, "invalid_pixel_categorization").flag("enabled", p.invalid_pixel_categorization.enabled);
  }
  if (has_element(filters, "highly_reflective_aliased_pixels_detection")) {
    const group_reader g(filters, "highly_reflective_aliased_pixels_detection");
    auto& h = p.highly_reflective_aliased_pixels_detection;
    g.flag("enabled", h.enabled);
    g.real("max_reflectance_low", h.max_reflectance_low);
    g.real("max_reflectance_high", h.max_reflectance_high);
  }
  if (has_element(filters, "labelization")) {
    group_reader(filters, "labelization").real("max_components_ratio", p.labelization.max_components_ratio);
  }
}

filter_preset_t read_preset(const json& element) {
  filter_preset_t preset;
  preset.name = get_required_element(element, "name").get<std::string>();
  preset.id = integer_value<std::uint32_t>(get_required_element(element, "id"), "id");
  preset.unambiguous_range = float_value(get_required_element(element, "unambiguous_range"), "unambiguous_range");
  const json& filters = get_required_element(element, "filters");
  read_required_groups(filters, preset);
  read_optional_groups(filters, preset);
  check_filter_preset(preset);
  return preset;
}

void require(bool sound, const char* key) {
  if (!sound) refuse_value(key);
}

bool positive(float v) { return std::isfinite(v) && v > 0.0f; }
bool non_negative(float v) { return std::isfinite(v) && v >= 0.0f; }
bool kernel_size(std::int32_t k) { return k >= 1 && k <= 31; }
bool threshold(std::int32_t t) { return t >= -1 && t <= 53; }

void check_body(const filter_preset_t& p) {
  const auto& b = p.body;
  require(b.iteration_count >= 2, "iteration_count");
  require(non_negative(b.boosting_coefficient), "boosting_coefficient");
  require(non_negative(b.temporal_weight), "temporal_weight");
  require(non_negative(b.temporal_sigma), "temporal_sigma");
  require(b.mestimator_type == 1 || b.mestimator_type == 2, "mestimator_type");
  require(positive(b.spatial_sigma_y_intercept), "spatial_sigma_y_intercept");
  require(positive(b.spatial_sigma_slope), "spatial_sigma_slope");
}

// The library takes intercept x weight; a zero intercept is named, any
// other failing product names the weight that makes it fail.
void check_weighted_intercept(float intercept, float weight, const char* intercept_key, const char* weight_key) {
  const float product = intercept * weight;
  if (positive(product)) return;
  refuse_value(intercept == 0.0f ? intercept_key : weight_key);
}

void check_anisotropic(const filter_preset_t& p) {
  const auto& a = p.anisotropic;
  check_weighted_intercept(a.spatial_sigma_y_intercept, a.spatial_sigma_weight, "spatial_sigma_y_intercept",
                           "spatial_sigma_weight");
  check_weighted_intercept(a.temporal_sigma_y_intercept, a.temporal_sigma_weight, "temporal_sigma_y_intercept",
                           "temporal_sigma_weight");
}

void check_epsilon(const filter_preset_t& p) {
  const auto& e = p.epsilon;
  require(non_negative(e.spatial_sigma_slope), "spatial_sigma_slope");
  require(non_negative(e.spatial_sigma_y_intercept), "spatial_sigma_y_intercept");
  require(non_negative(e.temporal_sigma_slope), "temporal_sigma_slope");
  require(non_negative(e.temporal_sigma_y_intercept), "temporal_sigma_y_intercept");
  require(e.spatial_verylow_threshold >= 0, "spatial_verylow_threshold");
  require(threshold(e.spatial_low_threshold), "spatial_low_threshold");
  require(threshold(e.spatial_med_threshold) && e.spatial_low_threshold <= e.spatial_med_threshold,
          "spatial_med_threshold");
  require(e.temporal_verylow_threshold >= 0, "temporal_verylow_threshold");
  require(threshold(e.temporal_low_threshold), "temporal_low_threshold");
  require(threshold(e.temporal_med_threshold) && e.temporal_low_threshold <= e.temporal_med_threshold,
          "temporal_med_threshold");
}

}  // namespace

const nlohmann::json& get_required_element(const nlohmann::json& object, const std::string& key) {
  if (object.is_object()) {
    const auto member = object.find(key);
    if (member != object.end()) return *member;
  }
  throw std::runtime_error("element '" + key + "' not found in the json file");
}

bool has_element(const nlohmann::json& object, const std::string& key) {
  return object.is_object() && object.contains(key);
}

// In reading order: the groups from confidence to saturation filling, then
// the optional groups.
void check_filter_preset(const filter_preset_t& p) {
  // The I/Q filter the chain runs is the first enabled of the three.
  if (p.body.enabled) {
    check_body(p);
  } else if (p.anisotropic.enabled) {
    check_anisotropic(p);
  } else if (p.epsilon.enabled) {
    check_epsilon(p);
  }
  if (p.bilateral.enabled) {
    require(kernel_size(p.bilateral.kernel_size), "kernel_size");
    require(positive(p.bilateral.spatial_sigma), "spatial_sigma");
    require(positive(p.bilateral.range_sigma), "range_sigma");
  }
  if (p.binning.enabled) {
    require(p.binning.num_h >= 1, "num_h");
    require(p.binning.num_v >= 1, "num_v");
    if (p.binning.temporal_filter_enabled) {
      require(positive(p.binning.temporal_sigma), "temporal_sigma");
      require(std::isfinite(p.binning.temporal_blend_ratio), "temporal_blend_ratio");
    }
  }
  const auto& sharpening = p.confidence_sharpening;
  if (sharpening.enabled && p.confidence.enabled) {
    require(kernel_size(sharpening.kernel_size), "kernel_size");
    require(std::isfinite(sharpening.strength) && sharpening.strength != 0.0f, "strength");
    require(sharpening.max_confidence >= 0 && sharpening.max_confidence <= 65535, "max_confidence");
    require(sharpening.min_confidence >= 0 && sharpening.min_confidence <= sharpening.max_confidence, "min_confidence");
  }
  require(non_negative(p.binning_confidence_scaling.scale_factor), "scale_factor");
  if (p.bg_noise_removal.enabled || p.saturation_filling.enabled) {
    require(non_negative(p.labelization.max_components_ratio), "max_components_ratio");
  }
}

void read_filter_presets_json(std::istream& text, ts_filter& engine) {
  auto& presets = engine.presets();
  presets.clear();
  const json root = json::parse(text);
  const json& top = get_required_element(root, "tq280_filter_presets");
  const json& elements = get_required_element(top, "presets");
  if (elements.is_null()) return;
  if (elements.is_array() || elements.is_object()) {
    // An object is walked over its member values, in key order.
    for (const auto& element : elements) presets.push_back(read_preset(element));
    return;
  }
  presets.push_back(read_preset(elements));
}

}  // namespace tessera
