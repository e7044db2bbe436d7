/*
 * Feeds validate_auto_exposure_parameters one parameter set after another and checks the verdict
 * together with the exact log output. Each row holds a change to a passing parameter_set and the
 * message expected for it, and all_cases joins the rows of the separate builders. Float limits are
 * kept as short descriptions that add_float_rows expands into rows. The single test at the end
 * applies each row to a fresh set with its own log capture, so no row depends on another. Expected
 * texts quote default parameter values, so a changed default shows up as failing rows.
 */
#include "acquisition/auto_exposure_validation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "tessera/testing/log_capture.h"

namespace tessera {
namespace {

using level = spdlog::level::level_enum;
using testing::captured_message;

// NaN makes every ordered comparison false, so a check written only as value < 0 or bound < value
// would accept it. The rows using it expect a refusal.
constexpr float nan = std::numeric_limits<float>::quiet_NaN();

// Parameters every check passes: algorithm 2, a region well inside the
// configuration's 320x240.
struct parameter_set {
  // Fields not set here keep the defaults of their type, and the rows rely on them: the expected
  // texts quote a dark offset of 180, a saturation threshold of 1600 and an exposure range of 10
  // to 1000.
  auto_exposure_parameters_t parameters;
  roi_t configuration_roi{0, 0, 320, 240};

  parameter_set() { parameters.roi = {10, 10, 100, 80}; }
};

struct validation_case {
  std::string name;
  // Gets the whole set, so a row can also move the configuration region, as the first two refusals
  // do.
  std::function<void(parameter_set&)> change;
  std::string refusal;  // empty: accepted without a message
  // Only the rows for a subsampling ratio above 3 change this: they are still refused, but logged
  // as a warning.
  level logged_at = level::err;
};

// Values given as bit patterns are expected back as signed numbers: 0xFFFFFFFF reads -1 for the
// illumination type, while 0x8000 and 0xFFFF read -32768 and -1 for the levels.
std::vector<validation_case> single_checks() {
  using p = parameter_set;
  // The edge rows miss by one: 10 + 311 = 321 against 320, and 10 + 231 = 241 against 240. In the
  // two rows past 32 bits the sum does not fit a signed 32-bit integer, so a check adding in that
  // type could wrap to a negative number and accept the region.
  return {
      {"passing", [](p&) {}, ""},
      {"roi x left of the configuration", [](p& s) { s.configuration_roi.x = 20; }, "roi.x(=10) < config_roi.x(=20)"},
      {"roi y above the configuration", [](p& s) { s.configuration_roi.y = 20; }, "roi.y(=10) < config_roi.y(=20)"},
      {"roi right edge beyond", [](p& s) { s.parameters.roi.width = 311; },
       "roi.x(=10) + roi.width(=311) > config_roi.x(=0) + config_roi.width(=320)"},
      {"roi bottom edge beyond", [](p& s) { s.parameters.roi.height = 231; },
       "roi.y(=10) + roi.height(=231) > config_roi.y(=0) + config_roi.height(=240)"},
      {"x + width past 32 bits", [](p& s) { s.parameters.roi.x = 0x7FFFFFFF, s.parameters.roi.width = 1; },
       "roi.x(=2147483647) + roi.width(=1) > config_roi.x(=0) + config_roi.width(=320)"},
      {"y + height past 32 bits", [](p& s) { s.parameters.roi.height = 0x7FFFFFFF; },
       "roi.y(=10) + roi.height(=2147483647) > config_roi.y(=0) + config_roi.height(=240)"},
      {"exposure range not rising",
       [](p& s) {
         // Equal ends are the closest failing case, since the range has to rise strictly.
         s.parameters.exposure_time_range = {10, 10};
       },
       "exposure_time_range[1](=10) <= exposure_time_range[0](=10)"},
      {"illumination type negative", [](p& s) { s.parameters.active_illum_type = 0xFFFFFFFF; },
       "active_illum_type(=-1) < auto_exposure_active_illum_type_dm_average(=0"},
      {"illumination type 2", [](p& s) { s.parameters.active_illum_type = 2; },
       "auto_exposure_active_illum_type_num_num(=2) <= active_illum_type(=2)"},
      {"roi width 0", [](p& s) { s.parameters.roi.width = 0; }, "roi.width(=0) < 1"},
      {"roi height 0", [](p& s) { s.parameters.roi.height = 0; }, "roi.height(=0) < 1"},
      {"subsampling x 0", [](p& s) { s.parameters.subsampling_ratio_x = 0; }, "subsampling_ratio_x(=0) < 1"},
      {"subsampling x 4", [](p& s) { s.parameters.subsampling_ratio_x = 4; }, "3 < subsampling_ratio_x(=4)",
       level::warn},
      {"subsampling y 0", [](p& s) { s.parameters.subsampling_ratio_y = 0; }, "subsampling_ratio_y(=0) < 1"},
      {"subsampling y 4", [](p& s) { s.parameters.subsampling_ratio_y = 4; }, "3 < subsampling_ratio_y(=4)",
       level::warn},
      {"saturation negative", [](p& s) { s.parameters.saturation_threshold = 0x8000; },
       "saturation_threshold(=-32768) < 0"},
      {"saturation 2048", [](p& s) { s.parameters.saturation_threshold = 2048; },
       "0x7FF < saturation_threshold(=2048)"},
      {"dark offset negative", [](p& s) { s.parameters.dark_offset = 0xFFFF; }, "dark_offset(=-1) < 0"},
      {"dark offset 2048", [](p& s) { s.parameters.dark_offset = 2048; }, "0x7FF < dark_offset(=2048)"},
      {"target level negative", [](p& s) { s.parameters.target_controllable_level = 0xFFFF; },
       "target_controllable_level(=-1) < 0"},
      {"target level 2048", [](p& s) { s.parameters.target_controllable_level = 2048; },
       "0x7FF < target_controllable_level(=2048)"},
  };
}

// One float limit pair: below 0, above its bound and NaN, each refused with
// the pair's own message.
struct float_limit {
  // Serves both as the start of the row names and as the field name expected in the message, so it
  // has to match the logged spelling, index included.
  std::string name;
  // Returns a reference so that one accessor type covers plain members and single array elements,
  // which a pointer to member cannot reach.
  std::function<float&(auto_exposure_parameters_t&)> field;
  float bound;
  // Kept apart from the number because formatting 2047.0f gives 2047, while the message spells the
  // bound as a literal.
  std::string bound_text;
};

std::vector<float_limit> float_limits() {
  using a = auto_exposure_parameters_t;
  // The explicit float& return type is needed: a deduced one would be a plain float, and the rows
  // could not write through it.
  return {
      {"target_active_level", [](a& x) -> float& { return x.target_active_level; }, 2047.0f, "2047.0f"},
      {"active_noise_offset[0]", [](a& x) -> float& { return x.active_noise_offset[0]; }, 2047.0f, "2047.0f"},
      {"active_noise_offset[1]", [](a& x) -> float& { return x.active_noise_offset[1]; }, 2047.0f, "2047.0f"},
      {"roi_focal_area_ratio", [](a& x) -> float& { return x.roi_focal_area_ratio; }, 1.0f, "1.0f"},
      {"saturated_pixel_percentile[0]", [](a& x) -> float& { return x.saturated_pixel_percentile[0]; }, 1.0f, "1.0f"},
      {"saturated_pixel_percentile[1]", [](a& x) -> float& { return x.saturated_pixel_percentile[1]; }, 1.0f, "1.0f"},
      {"current_exposure_time_reducing_intercept[0]",
       [](a& x) -> float& { return x.current_exposure_time_reducing_intercept[0]; }, 1.0f, "1.0f"},
      {"current_exposure_time_reducing_intercept[1]",
       [](a& x) -> float& { return x.current_exposure_time_reducing_intercept[1]; }, 1.0f, "1.0f"},
      {"control_point_percentile_margin", [](a& x) -> float& { return x.control_point_percentile_margin; }, 1.0f,
       "1.0f"},
      {"control_point_tap_value_margin_against_saturation_level",
       [](a& x) -> float& { return x.control_point_tap_value_margin_against_saturation_level; }, 1.0f, "1.0f"},
      {"target_active_candidate_max_taps_histogram_range[0]",
       [](a& x) -> float& { return x.target_active_candidate_max_taps_histogram_range[0]; }, 1.0f, "1.0f"},
      {"target_active_candidate_max_taps_histogram_range[1]",
       [](a& x) -> float& { return x.target_active_candidate_max_taps_histogram_range[1]; }, 1.0f, "1.0f"},
  };
}

// The float pairs after the two search counts.
std::vector<float_limit> later_float_limits() {
  using a = auto_exposure_parameters_t;
  return {
      {"reducing_exposure_time_lpf_coefficient",
       [](a& x) -> float& { return x.reducing_exposure_time_lpf_coefficient; }, 1.0f, "1.0f"},
      {"increasing_exposure_time_lpf_coefficient[0]",
       [](a& x) -> float& { return x.increasing_exposure_time_lpf_coefficient[0]; }, 1.0f, "1.0f"},
      {"increasing_exposure_time_lpf_coefficient[1]",
       [](a& x) -> float& { return x.increasing_exposure_time_lpf_coefficient[1]; }, 1.0f, "1.0f"},
      {"exposure_time_adaptive_roundup_max_tap_ratio",
       [](a& x) -> float& { return x.exposure_time_adaptive_roundup_max_tap_ratio; }, 1.0f, "1.0f"},
      {"exposure_time_adaptive_roundup_precision",
       [](a& x) -> float& { return x.exposure_time_adaptive_roundup_precision; }, 0.5f, "0.5f"},
  };
}

void add_float_rows(std::vector<validation_case>& rows, const std::vector<float_limit>& limits) {
  for (const float_limit& limit : limits) {
    // The field accessor is copied into each closure because the rows outlive the list of limits,
    // which is a temporary in all_cases.
    const auto set = [field = limit.field](float value) {
      return [field, value](parameter_set& s) { field(s.parameters) = value; };
    };
    const std::string& name = limit.name;
    // Steps of 0.5 are exact in binary and print short: 2047 becomes 2047.5, 1 becomes 1.5 and 0.5
    // becomes 1.
    const float above = limit.bound + 0.5f;
    rows.push_back({name + " negative", set(-0.5f), name + "(=-0.5) < 0.0f"});
    rows.push_back({name + " above", set(above), fmt::format("{} < {}(={})", limit.bound_text, name, above)});
    // NaN is expected under the message of the lower limit, not the upper one.
    rows.push_back({name + " NaN", set(nan), name + "(=nan) < 0.0f"});
  }
}

std::vector<validation_case> relation_checks() {
  using p = parameter_set;
  // Each value here is within its own limits and only clashes with another one. For the control
  // point, 0.1 * 1600 = 160, which is not above the dark offset of 180.
  return {
      {"saturation equal to dark offset", [](p& s) { s.parameters.saturation_threshold = 180; },
       "saturation_threshold(=180) <= dark_offset(=180)"},
      {"target level equal to dark offset", [](p& s) { s.parameters.target_controllable_level = 180; },
       "target_controllable_level(=180) <= dark_offset(=180)"},
      {"margin above the percentile", [](p& s) { s.parameters.control_point_percentile_margin = 0.02f; },
       "saturated_pixel_percentile[0](=0.01) < control_point_percentile_margin(=0.02)"},
      {"control point under the dark offset",
       [](p& s) { s.parameters.control_point_tap_value_margin_against_saturation_level = 0.1f; },
       "control_point_tap_value_margin_against_saturation_level(=0.1) * saturation_threshold(=1600) <= "
       "dark_offset(=180)"},
      {"focal width 0", [](p& s) { s.parameters.roi_focal_area_ratio = 0.02f; }, "roi_focal_area_width(=0) < 1"},
      {"focal height 0",
       [](p& s) {
         // With the default width of 100 this ratio already fails on the focal width, as the row
         // before shows. A width of 300 gets past that check so the height is reached, and 10 +
         // 300 = 310 still fits in 320.
         s.parameters.roi.width = 300;
         s.parameters.roi_focal_area_ratio = 0.02f;
       },
       "roi_focal_area_height(=0) < 1"},
      {"increasing coefficients falling",
       [](p& s) {
         // Both coefficients lie between 0 and 1, so only their order is wrong.
         s.parameters.increasing_exposure_time_lpf_coefficient = {0.95f, 0.9f};
       },
       "increasing_exposure_time_lpf_coefficient[1](=0.9) < increasing_exposure_time_lpf_coefficient[0](=0.95)"},
      {"typical exposure below the range", [](p& s) { s.parameters.target_active_typical_exposure_time = 5; },
       "target_active_typical_exposure_time(=5) < exposure_time_range[0](=10)"},
      {"typical exposure above the range", [](p& s) { s.parameters.target_active_typical_exposure_time = 1001; },
       "exposure_time_range[1](=1000) < target_active_typical_exposure_time(=1001)"},
  };
}

std::vector<validation_case> other_algorithms() {
  using p = parameter_set;
  // Wraps a change to the parameters alone so that it also selects the algorithm; the
  // configuration region stays as it is.
  const auto algorithm = [](std::int32_t id, std::function<void(auto_exposure_parameters_t&)> change) {
    return [id, change](p& s) {
      s.parameters.algo_id = id;
      change(s.parameters);
    };
  };
  // Algorithm 1 compares less strictly than 2: saturation equal to the dark offset, 180 and 180,
  // is accepted here but refused in relation_checks. A NaN margin is refused by the comparison
  // with the percentile, where algorithm 2 reports it as below 0.
  return {
      {"algorithm 0 takes what 2 refuses", algorithm(0, [](auto& a) { a.roi.width = 0; }), ""},
      {"algorithm 1 saturation below dark offset", algorithm(1, [](auto& a) { a.saturation_threshold = 100; }),
       "saturation_threshold(=100) < dark_offset(=180)"},
      {"algorithm 1 saturation equal to dark offset", algorithm(1, [](auto& a) { a.saturation_threshold = 180; }), ""},
      {"algorithm 1 margin above the percentile",
       algorithm(1, [](auto& a) { a.control_point_percentile_margin = 0.02f; }),
       "saturated_pixel_percentile[0](=0.01) < control_point_percentile_margin(=0.02)"},
      {"algorithm 1 NaN margin", algorithm(1, [](auto& a) { a.control_point_percentile_margin = nan; }),
       "saturated_pixel_percentile[0](=0.01) < control_point_percentile_margin(=nan)"},
      {"algorithm 3", algorithm(3, [](auto&) {}), "refused silently"},
      {"check switched off",
       [](p& s) {
         // With the check off, an empty region outside the configuration and a range that does not
         // rise must all pass without a message.
         s.parameters.enable_parameter_check = false;
         s.parameters.roi = {400, 300, 0, 0};
         s.parameters.exposure_time_range = {10, 10};
       },
       ""},
  };
}

// Every check in order: each row breaks one limit and keeps all before it.
std::vector<validation_case> all_cases() {
  std::vector<validation_case> rows = single_checks();
  add_float_rows(rows, float_limits());
  // The two counts sit between the float lists because the float pairs are split around them.
  rows.push_back({"no search indexes",
                  [](parameter_set& s) { s.parameters.number_of_search_candidate_max_taps_indexes = 0; },
                  "number_of_search_candidate_max_taps_indexes(=0) < 1"});
  rows.push_back({"no search pixels",
                  [](parameter_set& s) { s.parameters.number_of_search_candidate_max_taps_pixels = 0; },
                  "number_of_search_candidate_max_taps_pixels(=0) < 1"});
  add_float_rows(rows, later_float_limits());
  // The returned vector lives until its loop ends, so its rows can be moved out instead of copied.
  for (auto& row : relation_checks()) rows.push_back(std::move(row));
  for (auto& row : other_algorithms()) rows.push_back(std::move(row));
  return rows;
}

TEST(auto_exposure_validation, refuses_the_first_broken_limit_with_its_message) {
  for (const auto& [name, change, refusal, logged_at] : all_cases()) {
    SCOPED_TRACE(name);
    parameter_set set;
    change(set);
    // Made anew for each row, so messages of earlier rows cannot count towards this one.
    testing::log_capture log;
    const bool accepted = validate_auto_exposure_parameters(set.parameters, set.configuration_roi);
    // An empty text means acceptance, and the text "refused silently" is a marker, not a message:
    // it stands for a refusal that logs nothing.
    if (refusal.empty()) {
      EXPECT_TRUE(accepted);
      EXPECT_TRUE(log.messages().empty());
    } else if (refusal == "refused silently") {
      EXPECT_FALSE(accepted);
      EXPECT_TRUE(log.messages().empty());
    } else {
      EXPECT_FALSE(accepted);
      // Comparing the whole list demands exactly one message with the right level and text, so
      // validation that went on and logged a second broken limit would fail.
      EXPECT_EQ(log.messages(), (std::vector<captured_message>{{logged_at, refusal}}));
    }
  }
}

}  // namespace
}  // namespace tessera
