/*
 * Scales the exposure continuously, once per modulation frequency, and lets one result serve them
 * all. For each frequency, frequency_exposure builds the maximum image and tests the saturated
 * share in a growing window; too much saturation shortens the exposure and ends the work there.
 * Otherwise the histogram yields a headroom factor, optionally held down by an illumination
 * target, and a low-pass step moves towards it. The steps share members: saturated_count_ from the
 * window test feeds the histogram searches, and tap_value_ from histogram_factor feeds the
 * smoothing and the rounding, so their order matters. previous_taps_ carries one tap value per
 * frequency to the next frame.
 */
#include "acquisition/auto_exposure_algo02.h"

#include <algorithm>

#include "processing/filter_engine/step_timer.h"
#include "tessera/log_manager.h"
#include "tessera/performance_monitoring.h"

namespace tessera {
namespace {

// Read back as signed 16 bits this is -1, so the test for a previous tap of at least 1 fails and
// no round-up follows.
constexpr std::uint16_t no_tap = 65535;
// Searches are clamped to this value, so a threshold above it cannot index past the part of the
// histogram that is walked.
constexpr std::int32_t largest_value = 2047;

// Reads the parameter as signed, then widens it, so that later sums and differences are done in 32
// bits: 65535 becomes -1.
std::int32_t widened_signed16(std::uint16_t value) { return static_cast<std::int16_t>(value); }

// Within [low, high], low first; a NaN stays NaN.
float bounded(float value, float low, float high) { return std::min(std::max(value, low), high); }

// Compares the factors alone; the sample value just travels with its factor, and ties have no
// fixed order.
bool by_factor(const std::pair<float, std::int16_t>& a, const std::pair<float, std::int16_t>& b) {
  return a.first < b.first;
}

}  // namespace

// Leaves previous_taps_ and tap_value_ untouched: configure runs before every frame, and clearing
// them here would lose what the round-up compares with.
bool auto_exposure_algo02::configure(const configuration_data_t& configuration,
                                     const auto_exposure_parameters_t& parameters, exposure_range range) {
  if (configuration.bytes_per_pixel != 4 || range.minimum >= range.maximum) return false;
  if (!readable(configuration, parameters)) return false;
  keep(configuration, parameters);
  // Keeps the overlap of the camera's range and the parameters' own: 50 to 2000 with 100 to 1500
  // gives 100 to 1500. The bounds apply in rounded, not to an exposure that is passed through
  // unchanged.
  range_ = {std::max<std::int32_t>(range.minimum, parameters.exposure_time_range[0]),
            std::min<std::int32_t>(parameters.exposure_time_range[1], range.maximum)};
  grid_ = ae::region_grid(parameters);
  image_.resize(grid_.size());
  group_pairs_.reserve(grid_.size());
  group_sizes_.reserve(values);
  group_filled_.reserve(values);
  group_medians_.reserve(values);
  // Sized for every frequency at once, so that a frame's lists of one
  // frequency allocate nothing.
  ae::build_component_lists(configuration, ae::all_frequencies, ae::all_microframes, lists_);
  results_.resize(configuration.modulation_frequencies.size());
  return true;
}

bool auto_exposure_algo02::configure_with_exposure_list(const configuration_data_t&, const auto_exposure_parameters_t&,
                                                        const std::vector<std::int32_t>&) {
  // The exposure is computed by scaling and not picked from a list, so there is no list form to
  // accept.
  return false;
}

exposure_decision auto_exposure_algo02::process(const std::uint8_t* payload, const orla_meta_data& meta) {
  const std::int32_t exposure = meta.extra_data.exposure;
  // "No exposure" and values beyond 16 bits give nothing to scale.
  if (exposure <= 0 || exposure > 65535) return {false, exposure};
  const std::size_t frequencies = configuration_.modulation_frequencies.size();
  // Re-created while it holds fewer than two entries, as the roundup was
  // tuned with; also when a mode with more frequencies came.
  if (previous_taps_.size() < 2 || previous_taps_.size() < frequencies) previous_taps_.assign(frequencies, no_tap);
  for (std::size_t f = 0; f < frequencies; ++f) {
    results_[f] = frequency_exposure(payload, static_cast<std::uint32_t>(f), exposure);
  }
  // The entries are ordered by their signed 16-bit values and the first of equal ones is taken.
  // Only the entries of the current mode's frequencies are compared.
  const std::int32_t chosen = *std::min_element(
      results_.begin(), results_.begin() + static_cast<std::ptrdiff_t>(frequencies),
      [](std::int32_t a, std::int32_t b) { return static_cast<std::int16_t>(a) < static_cast<std::int16_t>(b); });
  return {chosen != exposure, chosen};
}

std::int32_t auto_exposure_algo02::frequency_exposure(const std::uint8_t* payload, std::uint32_t frequency,
                                                      std::int32_t exposure) {
  const std::uint64_t per_frequency =
      configuration_.number_of_microframes / configuration_.modulation_frequencies.size();
  const auto confined = static_cast<std::uint32_t>(parameters_.confined_microframe_index);
  // A confined index selects one microframe of this frequency; an index not below the microframes
  // per frequency falls back to all of them. lists_ and image_ are overwritten for each frequency.
  ae::build_component_lists(configuration_, frequency, confined < per_frequency ? confined : ae::all_microframes,
                            lists_);
  ae::region_maximum_image(payload, lists_, configuration_.native_width, grid_, image_);

  const auto current = static_cast<float>(exposure);
  const focal_test test = test_focal_area();
  float estimate = current * reducing_factor(test);
  if (current > estimate) {
    const float coefficient = parameters_.reducing_exposure_time_lpf_coefficient;
    // Here the coefficient is the weight of the new value: from 1000 with a factor of 0.6 and a
    // coefficient of 0.5 the result is 800. The offset 0 below cuts the fraction off, so rounding
    // never works against a reduction.
    estimate = coefficient * estimate + (1.0f - coefficient) * current;
    // After a reduction the old tap value no longer compares with the next frame's, so the
    // round-up is blocked for this frequency until a new one is stored.
    previous_taps_[frequency] = no_tap;
    return rounded(estimate, 0.0f);
  }

  build_histogram();
  const float headroom = histogram_factor(payload);
  float factor = headroom;
  bool raise = false;
  if (parameters_.target_minimum_active_illum_control_mode) {
    const float illumination = illumination_factor(payload, exposure);
    const float typical = static_cast<float>(parameters_.target_active_typical_exposure_time) / current;
    // Headroom has the last word over the larger of the illumination and typical factors: headroom
    // 1.8, illumination 1.2 and typical 0.5 give 1.2.
    factor = std::min(headroom, std::max(typical, std::max(illumination, 0.0f)));
    // Set even for a factor below 1, so in this mode the smoothed step can also lower the
    // exposure. In the other mode a factor that does not raise it keeps the frame's exposure as it
    // is.
    raise = true;
  } else {
    raise = current * factor > current;
  }
  estimate = current * factor;

  std::int32_t result = exposure;
  if (raise) {
    const float coefficient = parameters_.enable_increasing_lpf_coefficient_adaptive_control
                                  ? increasing_coefficient(test)
                                  : parameters_.increasing_exposure_time_lpf_coefficient[0];
    estimate = (1.0f - coefficient) * current + coefficient * estimate;
    const auto previous = static_cast<std::int16_t>(previous_taps_[frequency]);
    // Rounds up more readily when the tap value has grown little since the previous frame. With a
    // precision of 0.1, 1000.2 becomes 1001, while the usual offset of 0.5 gives 1000 and a small
    // raise would be lost in each frame. With a single frequency process refills previous_taps_ on
    // every call, so this stays false.
    const bool round_up = parameters_.enable_exposure_time_adaptive_roundup_control && previous >= 1 &&
                          parameters_.exposure_time_adaptive_roundup_max_tap_ratio >
                              static_cast<float>(tap_value_) / static_cast<float>(previous);
    result = rounded(estimate, round_up ? 1.0f - parameters_.exposure_time_adaptive_roundup_precision : 0.5f);
  }
  previous_taps_[frequency] = static_cast<std::uint16_t>(tap_value_);
  return result;
}

// Starts with the centred focal window and enlarges it until its saturated share exceeds what is
// allowed or it covers the grid. The result describes the last window tested, and saturated_count_
// holds that window's count.
auto_exposure_algo02::focal_test auto_exposure_algo02::test_focal_area() {
  const step_timer timer(performance_bits::operations, "count_saturated_pixel");
  const std::uint64_t grid_width = grid_.columns;
  const std::uint64_t grid_height = grid_.rows;
  const float ratio = parameters_.roi_focal_area_ratio;
  const auto focal_width = static_cast<std::uint64_t>(ratio * static_cast<float>(grid_width));
  const auto focal_height = static_cast<std::uint64_t>(ratio * static_cast<float>(grid_height));
  const float low = parameters_.saturated_pixel_percentile[0];
  const float high = parameters_.saturated_pixel_percentile[1];
  const std::uint64_t focal_area = focal_width * focal_height;
  const std::uint64_t beyond_focal = grid_width * grid_height - focal_area;

  std::uint64_t width = std::min(focal_width, grid_width);
  std::uint64_t height = std::min(focal_height, grid_height);
  while (true) {
    saturated_count_ = count_saturated((grid_width - width) / 2, (grid_height - height) / 2, width, height);
    const std::uint64_t area = width * height;
    focal_test test;
    // A focal side cut to 0 makes this 0 / 0, a NaN; the comparison below then fails and the
    // window grows instead of being judged.
    test.measured = static_cast<float>(saturated_count_) / static_cast<float>(area);
    // Runs from 0 at the focal window to 1 at the full grid and slides the allowed share from low
    // to high. With a focal area of 2000 in a grid of 8000, a window of 5000 is at 0.5, so shares
    // of 0.01 and 0.03 allow 0.02.
    test.position = beyond_focal == 0 ? 0.0f : static_cast<float>(area - focal_area) / static_cast<float>(beyond_focal);
    test.allowed = bounded(low + (high - low) * test.position, low, high);
    if (test.measured > test.allowed || (width >= grid_width && height >= grid_height)) return test;
    // Grows along the side with more room, keeping the grid's aspect.
    if (width < grid_width && height < grid_height) {
      if (grid_width - focal_width < grid_height - focal_height) {
        height = (width + 4) * grid_height / grid_width;
        width += 2;
      } else {
        // For a grid of 100 by 80 and a focal window of 50 by 40, the next window is 52 by 42. The
        // side that gets the fixed step of 2 grows in every pass, which ensures that the loop
        // ends.
        width = (height + 2) * grid_width / grid_height;
        height += 2;
      }
    } else if (width < grid_width) {
      width += 2;
    } else {
      height += 2;
    }
    // The computed side can overshoot; without the clamp the centring would wrap below zero and
    // count_saturated would read outside the image.
    width = std::min(width, grid_width);
    height = std::min(height, grid_height);
  }
}

// The caller keeps the window inside the grid, since nothing is checked here. Rows are
// grid_.columns apart in image_, whatever the window's width.
std::int64_t auto_exposure_algo02::count_saturated(std::uint64_t first_column, std::uint64_t first_row,
                                                   std::uint64_t columns, std::uint64_t rows) const {
  const auto saturation = static_cast<std::int16_t>(parameters_.saturation_threshold);
  std::int64_t count = 0;
  for (std::uint64_t row = first_row; row < first_row + rows; ++row) {
    const std::int16_t* sample = image_.data() + row * grid_.columns + first_column;
    for (std::uint64_t column = 0; column < columns; ++column) count += sample[column] >= saturation ? 1 : 0;
  }
  return count;
}

float auto_exposure_algo02::reducing_factor(const focal_test& test) const {
  // Equal shares do not return here: the factor is then the clamped intercept alone.
  if (test.allowed > test.measured) return 1.0f;
  float slope = parameters_.current_exposure_time_reducing_slope[0];
  float intercept = parameters_.current_exposure_time_reducing_intercept[0];
  if (parameters_.roi_focal_area_ratio < 1.0f) {
    // Blends from the focal window's slope and intercept to those of the full grid by the window's
    // position; with a focal ratio of 1 there is just one window, and the first pair is used.
    slope += (parameters_.current_exposure_time_reducing_slope[1] - slope) * test.position;
    intercept += (parameters_.current_exposure_time_reducing_intercept[1] - intercept) * test.position;
  }
  // The factor depends on the excess: 0.05 measured against 0.01 allowed, with slope -5 and
  // intercept 0.9, gives 0.7. The clamp means this step never lengthens the exposure.
  return bounded((test.measured - test.allowed) * slope + intercept, 0.0f, 1.0f);
}

void auto_exposure_algo02::build_histogram() {
  const step_timer timer(performance_bits::operations, "Building histogram");
  histogram_.fill(0);
  // Each value is used directly as an index, so the image must hold only values from 0 to 2047.
  for (const std::int16_t v : image_) ++histogram_[static_cast<std::size_t>(v)];
}

// Finds the highest occupied value below saturation at which the share of samples at or above it
// exceeds the fraction. The count starts with the saturated samples, which the walk skips. With
// 1000 samples, 10 of them saturated, and a fraction of 0.05, 30 at 1700 reach 0.04 and 20 at 1650
// reach 0.06, so 1650 is returned.
std::int32_t auto_exposure_algo02::value_above_fraction(double fraction, std::int32_t otherwise) const {
  const auto grid = static_cast<double>(grid_.size());
  const std::int32_t start = std::min(widened_signed16(parameters_.saturation_threshold) - 1, largest_value);
  auto cumulative = static_cast<double>(saturated_count_);
  for (std::int32_t v = start; v >= 0; --v) {
    if (histogram_[static_cast<std::size_t>(v)] == 0) continue;
    cumulative += histogram_[static_cast<std::size_t>(v)];
    if (cumulative / grid > fraction) return v;
  }
  return otherwise;
}

// Estimates how far the exposure can be scaled before bright pixels reach the target level, as a
// median of group medians, so that a few odd pixels cannot decide it. It also sets tap_value_,
// which the smoothing and the round-up read afterwards.
float auto_exposure_algo02::histogram_factor(const std::uint8_t* payload) {
  const std::int32_t below_saturation = widened_signed16(parameters_.saturation_threshold) - 1;
  const std::int32_t start =
      std::min(parameters_.roi_focal_area_ratio == 1.0f
                   ? value_above_fraction(static_cast<double>(parameters_.saturated_pixel_percentile[0]) -
                                              static_cast<double>(parameters_.control_point_percentile_margin),
                                          below_saturation)
                   : below_saturation,
               largest_value);

  // The groups: the first samples of each occupied value walking down.
  group_of_value_.fill(-1);
  group_starts_.clear();
  group_sizes_.clear();
  std::uint64_t total = 0;
  for (std::int32_t v = start; v >= 0 && group_sizes_.size() < parameters_.number_of_search_candidate_max_taps_indexes;
       --v) {
    const std::uint32_t count = histogram_[static_cast<std::size_t>(v)];
    if (count == 0) continue;
    group_of_value_[static_cast<std::size_t>(v)] = static_cast<std::int32_t>(group_sizes_.size());
    group_starts_.push_back(total);
    // The groups lie one after another in group_pairs_: counts of 5 and 2 with a pixel limit of 3
    // give sizes 3 and 2, starts 0 and 3, and a total of 5.
    group_sizes_.push_back(std::min<std::uint64_t>(parameters_.number_of_search_candidate_max_taps_pixels, count));
    total += group_sizes_.back();
  }
  // No group: the factor 1 and the previous tap value.
  if (group_sizes_.empty()) return 1.0f;

  const auto components = static_cast<float>(configuration_.mode_meta.component_count);
  const auto dark = static_cast<float>(widened_signed16(parameters_.dark_offset));
  const float target = static_cast<float>(widened_signed16(parameters_.target_controllable_level)) - dark;
  group_pairs_.resize(total);
  group_filled_.assign(group_sizes_.size(), 0);
  // Takes each group's first samples in scan order and computes the costly pixel statistics for
  // those alone. The histogram comes from this same image, so every group is filled to its size
  // before the medians are taken.
  for (std::uint64_t s = 0; s < image_.size(); ++s) {
    const std::int32_t group = group_of_value_[static_cast<std::size_t>(image_[s])];
    if (group < 0) continue;
    const auto g = static_cast<std::size_t>(group);
    if (group_filled_[g] == group_sizes_[g]) continue;
    const ae::tap_statistics taps = ae::pixel_statistics(payload, lists_, grid_.pixel(s, configuration_.native_width));
    const float level = (1.5f * static_cast<float>(taps.active) + static_cast<float>(taps.common)) / components - dark;
    group_pairs_[group_starts_[g] + group_filled_[g]++] = {level <= 0.0f ? 1.0f : target / level, image_[s]};
  }

  group_medians_.clear();
  for (std::size_t g = 0; g < group_sizes_.size(); ++g) {
    const auto first = group_pairs_.begin() + static_cast<std::ptrdiff_t>(group_starts_[g]);
    // For an even size this is the upper of the two middle elements, so the result is a real pair
    // and not an average.
    const auto median = first + static_cast<std::ptrdiff_t>(group_sizes_[g] / 2);
    std::nth_element(first, median, first + static_cast<std::ptrdiff_t>(group_sizes_[g]), by_factor);
    group_medians_.push_back(*median);
  }
  const auto median = group_medians_.begin() + static_cast<std::ptrdiff_t>(group_medians_.size() / 2);
  std::nth_element(group_medians_.begin(), median, group_medians_.end(), by_factor);
  // The sample value that belongs to the chosen factor, kept for the later steps of this frame and
  // stored as the frequency's previous tap.
  tap_value_ = median->second;
  return median->first;
}

// Finds the factor that would bring the mean active signal to its target level, using only samples
// between two percentiles of the histogram so that very dark and very bright pixels do not weigh
// in.
float auto_exposure_algo02::illumination_factor(const std::uint8_t* payload, std::int32_t exposure) const {
  const auto grid = static_cast<double>(grid_.size());
  const auto& range = parameters_.target_active_candidate_max_taps_histogram_range;
  std::int32_t low = 0;
  double cumulative = 0.0;
  for (std::int32_t v = 0; v <= largest_value; ++v) {
    if (histogram_[static_cast<std::size_t>(v)] == 0) continue;
    cumulative += histogram_[static_cast<std::size_t>(v)];
    if (cumulative > static_cast<double>(range[0]) * grid) break;
    // Stays at the last occupied value whose cumulative count is still within the share. With a
    // share of 0.1 of 1000 samples, 50 at 100 and 40 at 200 fit, 30 more at 300 do not, so low is
    // 200.
    low = v;
  }
  const std::int32_t saturation = widened_signed16(parameters_.saturation_threshold);
  const std::int32_t dark = widened_signed16(parameters_.dark_offset);
  const std::int32_t high = value_above_fraction(1.0 - static_cast<double>(range[1]), saturation - 1);

  const auto components = static_cast<double>(configuration_.mode_meta.component_count);
  double active_sum = 0.0;
  double total_sum = 0.0;
  std::uint64_t selected = 0;
  for (std::uint64_t s = 0; s < image_.size(); ++s) {
    // The lower bound is included and the upper one is not; if both fall on the same value nothing
    // is selected and the factor is 1.
    if (image_[s] < low || image_[s] >= high) continue;
    const ae::tap_statistics taps = ae::pixel_statistics(payload, lists_, grid_.pixel(s, configuration_.native_width));
    active_sum += parameters_.active_illum_type == 0 ? static_cast<double>(taps.active) / components
                                                     : static_cast<double>(taps.amplitude);
    total_sum += static_cast<double>(taps.active + 2 * taps.common) / (2.0 * components);
    ++selected;
  }
  if (selected == 0) return 1.0f;
  const auto active = static_cast<float>(active_sum / static_cast<double>(selected));
  const auto total = static_cast<float>(total_sum / static_cast<double>(selected));
  auto& log = *log_manager::instance().logger();
  log.debug("AutoExposure: roi average of active_illumination = {}", active);
  log.debug("AutoExposure: roi average of total_signal_value = {}", total);

  const float low_offset = parameters_.active_noise_offset[0];
  const float high_offset = parameters_.active_noise_offset[1];
  float offset = low_offset;
  if (low_offset == high_offset || total >= static_cast<float>(saturation)) {
    offset = high_offset;
  } else if (total >= static_cast<float>(dark)) {
    // The offset rises linearly with the mean total signal: with dark 100, saturation 1100,
    // offsets 2 and 6 and a total of 600 it is 4. Below dark the low offset holds.
    offset = low_offset +
             (high_offset - low_offset) * (total - static_cast<float>(dark)) / static_cast<float>(saturation - dark);
  }
  log.debug("AutoExposure: adaptive active noise offset = {}", offset);
  // A net signal of 0.1 or less is too weak to divide by; the factor then aims at the longest
  // permitted exposure, and the caller still limits it by the headroom. A target of 60 with active
  // 34 and offset 4 gives 2.
  if (active - offset > 0.1f) return parameters_.target_active_level / (active - offset);
  return static_cast<float>(parameters_.exposure_time_range[1]) / static_cast<float>(exposure);
}

// Chooses how fast the exposure may rise: the closer the tap value is to saturation, the smaller
// the weight of the new estimate. A tap at or above saturation leaves the base at 0.
float auto_exposure_algo02::increasing_coefficient(const focal_test& test) const {
  const std::int32_t tap = tap_value_;
  const std::int32_t saturation = widened_signed16(parameters_.saturation_threshold);
  const std::int32_t dark = widened_signed16(parameters_.dark_offset);
  const float low = parameters_.increasing_exposure_time_lpf_coefficient[0];
  const float high = parameters_.increasing_exposure_time_lpf_coefficient[1];
  float base = 0.0f;
  if (tap < saturation) {
    const auto control = static_cast<std::int32_t>(ae::truncate(
        static_cast<float>(saturation) * parameters_.control_point_tap_value_margin_against_saturation_level));
    if (control > tap && dark <= tap) {
      // Falls from high at the dark offset to low at the control point: with dark 100, control
      // 900, low 0.2 and high 0.8, a tap of 500 gives 0.5. A tap under the dark offset gets high
      // in full.
      const float u = static_cast<float>(tap - dark) / static_cast<float>(control - dark);
      base = std::min(std::max(low + (1.0f - u) * (high - low), low), high);
    } else if (control > tap) {
      base = high;
    } else {
      // From the control point to saturation the weight falls on from low to 0: with control 900
      // and saturation 1000, a tap of 950 halves low.
      const float u = static_cast<float>(tap - control) / static_cast<float>(saturation - control);
      base = std::max(std::min((1.0f - u) * low, low), 0.0f);
    }
  }
  // The saturated share slows the rise as well: 0.005 measured of 0.02 allowed leaves 0.75 of the
  // base, and a share above the allowed one stops it.
  if (test.measured > test.allowed) return 0.0f;
  if (test.allowed > 0.0f && test.measured > 0.0f)
    return bounded((1.0f - test.measured / test.allowed) * base, 0.0f, 1.0f);
  return bounded(base, 0.0f, 1.0f);
}

// The offset decides the rounding: 0 cuts off, 0.5 rounds to nearest, more rounds up sooner. The
// maximum is applied last, so it wins if the two bounds of range_ cross.
std::int32_t auto_exposure_algo02::rounded(float estimate, float offset) const {
  std::int64_t value = ae::truncate(static_cast<double>(estimate + offset));
  value = std::max<std::int64_t>(value, range_.minimum);
  return static_cast<std::int32_t>(std::min<std::int64_t>(value, range_.maximum));
}

}  // namespace tessera
