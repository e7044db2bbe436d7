/*
 * Parses a presets document and fills an engine's list with presets that have passed the checks.
 * read_filter_presets_json finds the presets element and calls read_preset for each entry; that
 * function starts from defaults, reads the fixed fields, lets visit_preset_fields drive a
 * field_reader over the filter groups, and ends with check_filter_preset. Failures travel as
 * exceptions, and a preset is appended only after its checks, so a half-read one does not reach
 * the list. The conversion helpers test the range before narrowing a double, while the check
 * functions judge values against what the enabled steps need.
 */
#include "filter_presets_json.h"

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string_view>
#include <type_traits>

#include "preset_fields.h"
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
  // Rejects booleans and strings before any conversion.
  require_number(value);
  // is_number_integer is also true for unsigned values, so this case comes first. The value wraps
  // through 32 bits: 4294967297 becomes 1, and 4294967295 becomes -1 in a signed field.
  if (value.is_number_unsigned()) return static_cast<T>(static_cast<std::uint32_t>(value.get<std::uint64_t>()));
  if (value.is_number_integer()) return static_cast<T>(static_cast<std::uint32_t>(value.get<std::int64_t>()));
  // Only floating-point numbers get here, and they do not wrap: 3.9 gives 3, but 3e9 for a signed
  // 32-bit field is refused.
  const double truncated = std::trunc(value.get<double>());
  // The range test must precede the cast, because converting an out-of-range double to an integer
  // is undefined. The negated form also refuses NaN, for which both comparisons are false.
  if (!(truncated >= static_cast<double>(std::numeric_limits<T>::min()) &&
        truncated <= static_cast<double>(std::numeric_limits<T>::max()))) {
    refuse_value(key);
  }
  return static_cast<T>(truncated);
}

float float_value(const json& value, const std::string& key) {
  require_number(value);
  const double number = value.get<double>();
  // Tested as a double, before narrowing: 1e39 is refused here, whereas a tiny value such as 1e-50
  // passes and becomes 0.
  if (!(std::fabs(number) <= static_cast<double>(FLT_MAX))) refuse_value(key);
  return static_cast<float>(number);
}

// Reads each field of "filters" from its group; an optional group that is
// absent leaves its fields as they are.
class field_reader {
 public:
  // Keeps a reference, so the JSON element must outlive the reader.
  explicit field_reader(const json& filters) : filters_(filters) {}

  // Called once for each field by the visitor; the static type of the field selects the
  // conversion, so a new field needs no code here if it is a bool, a float or an integer.
  template <typename Field>
  void operator()(std::string_view group, preset_group kind, std::string_view key, Field& field) const {
    const std::string group_name(group);
    // Absence is tolerated for the whole group only. Once an optional group is present, even as
    // null, a missing key in it is an error.
    if (kind == preset_group::optional_group && !has_element(filters_, group_name)) return;
    const std::string key_name(key);
    const json& value = get_required_element(get_required_element(filters_, group_name), key_name);
    if constexpr (std::is_same_v<Field, bool>) {
      // The library accepts nothing but true and false here; 0 and 1 raise its type error.
      field = value.get<bool>();
    } else if constexpr (std::is_same_v<Field, float>) {
      field = float_value(value, key_name);
    } else {
      field = integer_value<Field>(value, key_name);
    }
  }

 private:
  const json& filters_;
};

filter_preset_t read_preset(const json& element) {
  // A fresh preset for each element, so values from the previous one cannot leak into groups this
  // one omits.
  filter_preset_t preset;
  preset.name = get_required_element(element, "name").get<std::string>();
  preset.id = integer_value<std::uint32_t>(get_required_element(element, "id"), "id");
  preset.unambiguous_range = float_value(get_required_element(element, "unambiguous_range"), "unambiguous_range");
  visit_preset_fields(preset, field_reader(get_required_element(element, "filters")));
  // Comes last because the rules compare fields with each other and depend on the switches. A
  // missing key or wrong type anywhere in the preset is therefore reported before any failed
  // check.
  check_filter_preset(preset);
  return preset;
}

// Takes the key as a plain pointer, so a string is built only on failure.
void require(bool sound, const char* key) {
  if (!sound) refuse_value(key);
}

// The isfinite test is what stops infinity, which would pass the comparison alone.
bool positive(float v) { return std::isfinite(v) && v > 0.0f; }
bool non_negative(float v) { return std::isfinite(v) && v >= 0.0f; }
bool kernel_size(std::int32_t k) { return k >= 1 && k <= 31; }
bool threshold(std::int32_t t) { return t >= -1 && t <= 53; }

// The frame call runs the I/Q filter's passes in full: one pass of the body
// or anisotropic filter takes about 2 ms on a 640x480 frame, so 16 passes
// fill a 30 fps frame period. The document's presets run at most 10.
constexpr std::int32_t max_iteration_count = 16;
// Bounds the count from above only; zero and negative counts pass, and check_body adds its own
// minimum.
bool iteration_count(std::int32_t count) { return count <= max_iteration_count; }

void check_body(const filter_preset_t& p) {
  const auto& b = p.body;
  require(b.iteration_count >= 2 && iteration_count(b.iteration_count), "iteration_count");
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
  // The product is judged, not its factors: -2 x -3 = 6 passes, 5 x -1 is refused under the
  // weight's key, and 0 x 1 under the intercept's. A product that overflows to infinity is refused
  // as well.
  const float product = intercept * weight;
  if (positive(product)) return;
  refuse_value(intercept == 0.0f ? intercept_key : weight_key);
}

void check_anisotropic(const filter_preset_t& p) {
  const auto& a = p.anisotropic;
  require(iteration_count(a.spatial_iteration_count), "spatial_iteration_count");
  require(iteration_count(a.temporal_iteration_count), "temporal_iteration_count");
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
  // The low threshold has already passed its own range check, so a wrong order is reported under
  // the med key: low 5 with med 3 names spatial_med_threshold.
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
    // Returns a reference into the document, valid only while that document lives unchanged. A
    // member whose value is null counts as found.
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
    // The chain of else branches leaves the filters that will not run unchecked: with body and
    // anisotropic both enabled, an anisotropic count of 40 is not refused.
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
  // Sharpening values matter only when confidence is enabled too, so both switches are tested.
  if (sharpening.enabled && p.confidence.enabled) {
    require(kernel_size(sharpening.kernel_size), "kernel_size");
    require(std::isfinite(sharpening.strength) && sharpening.strength != 0.0f, "strength");
    // The maximum is checked before the minimum, which is then compared with a known good bound.
    // With a maximum of 100, a minimum of 100 passes and 150 is refused as min_confidence.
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
  // The references below point into root, so it has to stay alive until the last preset is read.
  const json root = json::parse(text);
  const json& top = get_required_element(root, "tq280_filter_presets");
  const json& elements = get_required_element(top, "presets");
  // A null presets element is a valid empty document: the engine is left with no presets and no
  // error is raised.
  if (elements.is_null()) return;
  if (elements.is_array() || elements.is_object()) {
    // An object is walked over its member values, in key order.
    for (const auto& element : elements) presets.push_back(read_preset(element));
    return;
  }
  // Only a scalar gets here, such as a number or a string. It has no members, so read_preset
  // throws the missing-element error for "name".
  presets.push_back(read_preset(elements));
}

}  // namespace tessera
