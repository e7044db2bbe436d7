/*
 * Decides whether a set of auto-exposure parameters is acceptable for a configured region,
 * stopping at the first limit broken. The region and the exposure range are judged for every
 * algorithm, then the algorithm id selects further checks. Algorithm 2 first runs tables of single
 * limits and then the relations between settings; that order is needed, because the relations
 * divide by subsampling ratios the tables have shown to be at least 1. Nothing is stored or
 * corrected: the answer is a bool, and the broken limits are logged with the values concerned.
 */
#include "acquisition/auto_exposure_validation.h"

#include <cstdint>
#include <span>
#include <type_traits>
#include <utility>

#include "tessera/log_manager.h"

namespace tessera {
namespace {

using spdlog::level::level_enum;

// The records keep these values unsigned; the limits are signed.
std::int32_t signed32(std::uint32_t value) { return static_cast<std::int32_t>(value); }
// A stored value above 32767 turns negative here: 40000 becomes -25536, so it fails a lower bound
// of 0 and is logged as the negative number.
std::int16_t signed16(std::uint16_t value) { return static_cast<std::int16_t>(value); }

// Logs why the parameters are refused; false, for `return refuse(...)`.
template <typename... Args>
bool refuse(level_enum level, spdlog::format_string_t<Args...> format, Args... args) {
  log_manager::instance().logger()->log(level, format, std::move(args)...);
  return false;
}

bool at_least_one(std::int32_t value, spdlog::format_string_t<std::int32_t> below) {
  return value >= 1 || refuse(level_enum::err, below, value);
}

using parameters = auto_exposure_parameters_t;

// A whole-number setting from `low` to `high`.
struct integer_limit {
  // Reads the one setting this row limits, already converted to signed; a lambda without captures
  // converts to this pointer.
  std::int32_t (*value)(const parameters&);
  std::int32_t low;
  std::int32_t high;
  spdlog::format_string_t<std::int32_t> below;
  spdlog::format_string_t<std::int32_t> above;
  // Changes only how loudly an excess is logged. The value is refused at either level.
  level_enum above_level = level_enum::err;
};

// A float setting from 0 to `high`; NaN fails the lower bound.
struct float_limit {
  float (*value)(const parameters&);
  float high;
  spdlog::format_string_t<float> below;
  spdlog::format_string_t<float> above;
};

// Walks a table in order and stops at the first failure, so a call logs at most one reason and the
// row order decides which. Both bounds are inclusive.
template <typename Limit>
bool within(const parameters& p, std::span<const Limit> limits) {
  for (const Limit& limit : limits) {
    const auto value = limit.value(p);
    if constexpr (std::is_same_v<Limit, integer_limit>) {
      if (value < limit.low) return refuse(level_enum::err, limit.below, value);
      if (value > limit.high) return refuse(limit.above_level, limit.above, value);
    } else {
      // The negated comparison catches NaN, which a plain value < 0 would let through.
      if (!(value >= 0.0f)) return refuse(level_enum::err, limit.below, value);
      if (value > limit.high) return refuse(level_enum::err, limit.above, value);
    }
  }
  return true;
}

// In the order they are checked.
const integer_limit sampling_limits[] = {
    {[](const parameters& p) { return signed32(p.subsampling_ratio_x); }, 1, 3, "subsampling_ratio_x(={}) < 1",
     "3 < subsampling_ratio_x(={})", level_enum::warn},
    {[](const parameters& p) { return signed32(p.subsampling_ratio_y); }, 1, 3, "subsampling_ratio_y(={}) < 1",
     "3 < subsampling_ratio_y(={})", level_enum::warn},
    {[](const parameters& p) -> std::int32_t { return signed16(p.saturation_threshold); }, 0, 0x7FF,
     "saturation_threshold(={}) < 0", "0x7FF < saturation_threshold(={})"},
    {[](const parameters& p) -> std::int32_t { return signed16(p.dark_offset); }, 0, 0x7FF, "dark_offset(={}) < 0",
     "0x7FF < dark_offset(={})"},
    {[](const parameters& p) -> std::int32_t { return signed16(p.target_controllable_level); }, 0, 0x7FF,
     "target_controllable_level(={}) < 0", "0x7FF < target_controllable_level(={})"},
};

// Levels end at 2047, the largest 11-bit sample, and fractions at 1. Each row judges its setting
// alone: a focal ratio of 0 passes here, though algo02_relations later refuses it for leaving no
// columns.
const float_limit level_limits[] = {
    {[](const parameters& p) { return p.target_active_level; }, 2047.0f, "target_active_level(={}) < 0.0f",
     "2047.0f < target_active_level(={})"},
    {[](const parameters& p) { return p.active_noise_offset[0]; }, 2047.0f, "active_noise_offset[0](={}) < 0.0f",
     "2047.0f < active_noise_offset[0](={})"},
    {[](const parameters& p) { return p.active_noise_offset[1]; }, 2047.0f, "active_noise_offset[1](={}) < 0.0f",
     "2047.0f < active_noise_offset[1](={})"},
    {[](const parameters& p) { return p.roi_focal_area_ratio; }, 1.0f, "roi_focal_area_ratio(={}) < 0.0f",
     "1.0f < roi_focal_area_ratio(={})"},
    {[](const parameters& p) { return p.saturated_pixel_percentile[0]; }, 1.0f,
     "saturated_pixel_percentile[0](={}) < 0.0f", "1.0f < saturated_pixel_percentile[0](={})"},
    {[](const parameters& p) { return p.saturated_pixel_percentile[1]; }, 1.0f,
     "saturated_pixel_percentile[1](={}) < 0.0f", "1.0f < saturated_pixel_percentile[1](={})"},
    {[](const parameters& p) { return p.current_exposure_time_reducing_intercept[0]; }, 1.0f,
     "current_exposure_time_reducing_intercept[0](={}) < 0.0f",
     "1.0f < current_exposure_time_reducing_intercept[0](={})"},
    {[](const parameters& p) { return p.current_exposure_time_reducing_intercept[1]; }, 1.0f,
     "current_exposure_time_reducing_intercept[1](={}) < 0.0f",
     "1.0f < current_exposure_time_reducing_intercept[1](={})"},
    {[](const parameters& p) { return p.control_point_percentile_margin; }, 1.0f,
     "control_point_percentile_margin(={}) < 0.0f", "1.0f < control_point_percentile_margin(={})"},
    {[](const parameters& p) { return p.control_point_tap_value_margin_against_saturation_level; }, 1.0f,
     "control_point_tap_value_margin_against_saturation_level(={}) < 0.0f",
     "1.0f < control_point_tap_value_margin_against_saturation_level(={})"},
    {[](const parameters& p) { return p.target_active_candidate_max_taps_histogram_range[0]; }, 1.0f,
     "target_active_candidate_max_taps_histogram_range[0](={}) < 0.0f",
     "1.0f < target_active_candidate_max_taps_histogram_range[0](={})"},
    {[](const parameters& p) { return p.target_active_candidate_max_taps_histogram_range[1]; }, 1.0f,
     "target_active_candidate_max_taps_histogram_range[1](={}) < 0.0f",
     "1.0f < target_active_candidate_max_taps_histogram_range[1](={})"},
};

// The two increasing coefficients are only bounded here; that the first must not exceed the second
// is checked in algo02_relations.
const float_limit filter_limits[] = {
    {[](const parameters& p) { return p.reducing_exposure_time_lpf_coefficient; }, 1.0f,
     "reducing_exposure_time_lpf_coefficient(={}) < 0.0f", "1.0f < reducing_exposure_time_lpf_coefficient(={})"},
    {[](const parameters& p) { return p.increasing_exposure_time_lpf_coefficient[0]; }, 1.0f,
     "increasing_exposure_time_lpf_coefficient[0](={}) < 0.0f",
     "1.0f < increasing_exposure_time_lpf_coefficient[0](={})"},
    {[](const parameters& p) { return p.increasing_exposure_time_lpf_coefficient[1]; }, 1.0f,
     "increasing_exposure_time_lpf_coefficient[1](={}) < 0.0f",
     "1.0f < increasing_exposure_time_lpf_coefficient[1](={})"},
    {[](const parameters& p) { return p.exposure_time_adaptive_roundup_max_tap_ratio; }, 1.0f,
     "exposure_time_adaptive_roundup_max_tap_ratio(={}) < 0.0f",
     "1.0f < exposure_time_adaptive_roundup_max_tap_ratio(={})"},
    {[](const parameters& p) { return p.exposure_time_adaptive_roundup_precision; }, 0.5f,
     "exposure_time_adaptive_roundup_precision(={}) < 0.0f", "0.5f < exposure_time_adaptive_roundup_precision(={})"},
};

}  // namespace

// Sums in 64 bits, so that large values cannot wrap into range.
bool region_fits(const roi_t& roi, const roi_t& configuration) {
  // Compares signed values, so a stored corner or size of 2^31 or more counts as negative. A width
  // or height of 0 passes here; algorithm 2 asks for at least 1 on its own.
  const std::int32_t x = signed32(roi.x), y = signed32(roi.y);
  const std::int32_t width = signed32(roi.width), height = signed32(roi.height);
  const std::int32_t config_x = signed32(configuration.x), config_y = signed32(configuration.y);
  const std::int32_t config_width = signed32(configuration.width), config_height = signed32(configuration.height);
  if (x < config_x) return refuse(level_enum::err, "roi.x(={}) < config_roi.x(={})", x, config_x);
  if (y < config_y) return refuse(level_enum::err, "roi.y(={}) < config_roi.y(={})", y, config_y);
  // Touching the edge is allowed: with a configured region from 0 to 640, 320 + 320 passes and 321
  // + 320 = 641 is refused.
  if (std::int64_t{x} + width > std::int64_t{config_x} + config_width) {
    return refuse(level_enum::err, "roi.x(={}) + roi.width(={}) > config_roi.x(={}) + config_roi.width(={})", x, width,
                  config_x, config_width);
  }
  if (std::int64_t{y} + height > std::int64_t{config_y} + config_height) {
    return refuse(level_enum::err, "roi.y(={}) + roi.height(={}) > config_roi.y(={}) + config_roi.height(={})", y,
                  height, config_y, config_height);
  }
  return true;
}

namespace {

// Both algorithms with limits of their own use this. Equal values pass; the negation refuses NaN,
// which matters for algorithm 1, where no float table has run before.
bool margin_within_percentile(const auto_exposure_parameters_t& p) {
  if (!(p.control_point_percentile_margin <= p.saturated_pixel_percentile[0])) {
    return refuse(level_enum::err, "saturated_pixel_percentile[0](={}) < control_point_percentile_margin(={})",
                  p.saturated_pixel_percentile[0], p.control_point_percentile_margin);
  }
  return true;
}

// Unlike algorithm 2, this accepts a saturation threshold equal to the dark offset. The two values
// are compared with each other only, not held to the 0 to 0x7FF range.
bool algo01_limits(const auto_exposure_parameters_t& p) {
  const std::int16_t saturation = signed16(p.saturation_threshold);
  const std::int16_t dark = signed16(p.dark_offset);
  if (saturation < dark) {
    return refuse(level_enum::err, "saturation_threshold(={}) < dark_offset(={})", saturation, dark);
  }
  return margin_within_percentile(p);
}

// Columns (or rows) of the subsampled region that the focal ratio keeps.
std::int64_t focal_extent(std::int32_t extent, std::int32_t subsampling, float focal_ratio) {
  // Rounds up as region_grid does: an extent of 10 at subsampling 3 gives (10 - 1 + 3) / 3 = 4
  // cells. The subsampling must not be 0.
  const std::int64_t cells = (std::int64_t{extent} - 1 + subsampling) / subsampling;
  // Rounds down: 4 cells at a ratio of 0.5 keep 2, while at 0.2 they keep 0.8, which becomes 0 and
  // is refused by the caller.
  return static_cast<std::int64_t>(static_cast<float>(cells) * focal_ratio);
}

// Checks each setting by itself. The && chain ends at the first refusal, so later settings are
// neither judged nor logged.
bool algo02_single_limits(const auto_exposure_parameters_t& p) {
  const std::int32_t type = signed32(p.active_illum_type);
  // Only 0 and 1 are accepted; a stored value of 2^31 or more shows up here as negative.
  if (type < 0) {
    return refuse(level_enum::err, "active_illum_type(={}) < auto_exposure_active_illum_type_dm_average(={}", type, 0);
  }
  if (type >= 2) {
    return refuse(level_enum::err, "auto_exposure_active_illum_type_num_num(={}) <= active_illum_type(={})", 2, type);
  }
  return at_least_one(signed32(p.roi.width), "roi.width(={}) < 1") &&
         at_least_one(signed32(p.roi.height), "roi.height(={}) < 1") &&
         within(p, std::span<const integer_limit>(sampling_limits)) &&
         within(p, std::span<const float_limit>(level_limits)) &&
         at_least_one(signed32(p.number_of_search_candidate_max_taps_indexes),
                      "number_of_search_candidate_max_taps_indexes(={}) < 1") &&
         at_least_one(signed32(p.number_of_search_candidate_max_taps_pixels),
                      "number_of_search_candidate_max_taps_pixels(={}) < 1") &&
         within(p, std::span<const float_limit>(filter_limits));
}

// Expects algo02_single_limits to have passed, so the 16-bit levels lie within 0 to 0x7FF and the
// subsampling ratios can divide.
bool algo02_relations(const auto_exposure_parameters_t& p) {
  const std::int16_t saturation = signed16(p.saturation_threshold);
  const std::int16_t dark = signed16(p.dark_offset);
  const std::int16_t target = signed16(p.target_controllable_level);
  // Equality is refused as well, which keeps saturation - dark at 1 or more; the target level is
  // held above the dark offset in the same way.
  if (saturation <= dark) {
    return refuse(level_enum::err, "saturation_threshold(={}) <= dark_offset(={})", saturation, dark);
  }
  if (target <= dark)
    return refuse(level_enum::err, "target_controllable_level(={}) <= dark_offset(={})", target, dark);
  if (!margin_within_percentile(p)) return false;
  const float margin = p.control_point_tap_value_margin_against_saturation_level;
  // The saturation level scaled by the margin must stay above the dark offset. With saturation
  // 2000 and dark 100, a margin of 0.5 gives 1000 and passes, while 0.04 gives 80 and is refused.
  if (!(dark < static_cast<float>(saturation) * margin)) {
    return refuse(level_enum::err,
                  "control_point_tap_value_margin_against_saturation_level(={}) * saturation_threshold(={}) <= "
                  "dark_offset(={})",
                  margin, saturation, dark);
  }
  const std::int64_t width =
      focal_extent(signed32(p.roi.width), signed32(p.subsampling_ratio_x), p.roi_focal_area_ratio);
  // A small region can fail even with a positive ratio: width 5 at subsampling 2 gives 3 cells,
  // and a ratio of 0.3 keeps 0.9 of a column, so 0.
  if (width < 1) return refuse(level_enum::err, "roi_focal_area_width(={}) < 1", width);
  const std::int64_t height =
      focal_extent(signed32(p.roi.height), signed32(p.subsampling_ratio_y), p.roi_focal_area_ratio);
  if (height < 1) return refuse(level_enum::err, "roi_focal_area_height(={}) < 1", height);
  const auto& increasing = p.increasing_exposure_time_lpf_coefficient;
  // Equal coefficients pass, which makes the pair a constant.
  if (!(increasing[0] <= increasing[1])) {
    return refuse(level_enum::err,
                  "increasing_exposure_time_lpf_coefficient[1](={}) < increasing_exposure_time_lpf_coefficient[0](={})",
                  increasing[1], increasing[0]);
  }
  // The typical exposure time may equal either end of the range. All three are read as signed
  // 16-bit values, so one above 32767 compares as negative.
  const std::int16_t typical = signed16(p.target_active_typical_exposure_time);
  const std::int16_t shortest = signed16(p.exposure_time_range[0]);
  const std::int16_t longest = signed16(p.exposure_time_range[1]);
  if (typical < shortest) {
    return refuse(level_enum::err, "target_active_typical_exposure_time(={}) < exposure_time_range[0](={})", typical,
                  shortest);
  }
  if (typical > longest) {
    return refuse(level_enum::err, "exposure_time_range[1](={}) < target_active_typical_exposure_time(={})", longest,
                  typical);
  }
  return true;
}

}  // namespace

bool validate_auto_exposure_parameters(const auto_exposure_parameters_t& parameters, const roi_t& configuration_roi) {
  // With the check switched off everything is accepted, including an unknown algorithm id or a
  // region outside the configured one.
  if (!parameters.enable_parameter_check) return true;
  if (!region_fits(parameters.roi, configuration_roi)) return false;
  const std::int16_t shortest = signed16(parameters.exposure_time_range[0]);
  const std::int16_t longest = signed16(parameters.exposure_time_range[1]);
  // Equal ends are refused, so the range holds at least two whole exposures. A stored upper end of
  // 40000 reads as -25536 and fails against a lower end of 100.
  if (longest <= shortest) {
    return refuse(level_enum::err, "exposure_time_range[1](={}) <= exposure_time_range[0](={})", longest, shortest);
  }
  switch (parameters.algo_id) {
    // Has no limits beyond the region and range checks above.
    case 0:
      return true;
    case 1:
      return algo01_limits(parameters);
    case 2:
      return algo02_single_limits(parameters) && algo02_relations(parameters);
    default:
      // An unknown algorithm id is refused without a log entry, unlike the other refusals.
      return false;
  }
}

}  // namespace tessera
