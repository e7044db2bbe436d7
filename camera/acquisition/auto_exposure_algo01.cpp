/*
 * Decides in two stages how many rungs to move on the ladder inherited from algo00. If enough
 * samples are saturated, process steps down at once and the second stage is skipped. Otherwise
 * control_value builds the histogram and picks a bright reference value, candidate_ratios collects
 * headroom ratios for it and its occupied neighbours, and their median scales the rung upwards.
 * The histogram and last_sample_ belong to the current frame, so control_value has to run before
 * candidate_ratios.
 */
#include "acquisition/auto_exposure_algo01.h"

#include <algorithm>

#include "processing/filter_engine/step_timer.h"
#include "tessera/performance_monitoring.h"

namespace tessera {

exposure_decision auto_exposure_algo01::process(const std::uint8_t* payload, const orla_meta_data& meta) {
  const std::int64_t rung = rung_of(meta);
  const std::uint64_t samples = grid_.size();
  if (rung < 0 || samples == 0) return {false, meta.extra_data.exposure};
  gather(payload);

  const auto saturation = static_cast<std::int16_t>(parameters_.saturation_threshold);
  const float percentile = parameters_.saturated_pixel_percentile[0];
  const auto whole = static_cast<float>(ae::image_grid_size(configuration_, parameters_));
  const float q = whole * percentile;
  // The limit follows image_grid_size, not the region, and is capped by the region's samples so
  // that a small region can still reach it.
  const auto limit = std::min<std::int64_t>(static_cast<std::int64_t>(samples), ae::truncate(q));
  std::int64_t saturated = 0;
  {
    const step_timer timer(performance_bits::operations, "count_above_high_thresholds");
    saturated = std::count_if(image_.begin(), image_.begin() + static_cast<std::ptrdiff_t>(samples),
                              [&](std::int16_t v) { return v >= saturation; });
  }
  const auto index = static_cast<std::size_t>(rung);
  if (index > 0 && saturated >= limit) {
    // With q = 100, from 100 saturated samples the step is 1, above 400 it is 3 and above 1600 it
    // is 8. The maximum with 0 below stops a large step at the lowest rung.
    const std::int64_t down = saturated > ae::truncate(16.0 * q) ? 8 : saturated > ae::truncate(4.0 * q) ? 3 : 1;
    return {true, exposures_[static_cast<std::size_t>(std::max<std::int64_t>(rung - down, 0))]};
  }

  const std::int16_t control = control_value(samples);
  const std::uint64_t copies = candidate_ratios(payload, control);
  // The median of the candidates' ratios, the control value's ratio
  // standing for every candidate the search did not find.
  const std::uint64_t half = parameters_.number_of_search_candidate_max_taps_indexes / 2;
  // Read before the sort, while the control value's ratio is still the first entry.
  const float control_ratio = ratios_.front();
  std::sort(ratios_.begin(), ratios_.end());
  const auto below =
      static_cast<std::uint64_t>(std::lower_bound(ratios_.begin(), ratios_.end(), control_ratio) - ratios_.begin());
  const auto equal =
      static_cast<std::uint64_t>(std::upper_bound(ratios_.begin(), ratios_.end(), control_ratio) - ratios_.begin()) -
      below;
  // Gives the element at index half of a sorted list of 2 * half + 1 ratios without inserting the
  // copies. With half = 2, sorted ratios 1.0, 1.2, 1.3, 1.4, control ratio 1.0 and one copy, the
  // full list is 1.0, 1.0, 1.2, 1.3, 1.4; index 2 lies past the control run, so ratios_[1] = 1.2
  // is taken.
  const float median = half < below                    ? ratios_[half]
                       : half < below + equal + copies ? control_ratio
                                                       : ratios_[half - copies];

  const auto rungs = static_cast<std::int64_t>(exposures_.size());
  // Rungs are counted from one here, since scaling rung 0 itself would never leave it. Rung 2 with
  // a median of 1.9 gives 5.7, cut to 5, so the target is rung 4.
  const std::int64_t target =
      std::max<std::int64_t>(0, std::min(rungs, ae::truncate(static_cast<double>(rung + 1) * median)) - 1);
  const float margin = parameters_.control_point_tap_value_margin_against_saturation_level;
  // This branch only raises: a target at or below the current rung keeps the exposure, as does a
  // control value already close to saturation.
  if (rung<target&& static_cast<float>(saturation) * margin> static_cast<float>(control)) {
    return {true, exposures_[static_cast<std::size_t>(target)]};
  }
  return {false, exposures_[index]};
}

std::int16_t auto_exposure_algo01::control_value(std::uint64_t samples) {
  const float percentile = parameters_.saturated_pixel_percentile[0];
  const auto whole = static_cast<float>(ae::image_grid_size(configuration_, parameters_));
  // Converts the wanted share from image_grid_size to the region's samples: a share of 1/16 of
  // 4000 is 0.25 of 1000 samples.
  const float x =
      std::min(1.0f, (percentile - parameters_.control_point_percentile_margin) * whole / static_cast<float>(samples));
  std::int16_t largest = 0;
  {
    const step_timer timer(performance_bits::operations, "Building histogram");
    histogram_.fill(0);
    last_sample_.fill(0);
    for (std::uint64_t s = 0; s < samples; ++s) {
      const std::int16_t v = image_[s];
      ++histogram_[static_cast<std::size_t>(v)];
      // Later samples overwrite earlier ones, so one pixel stands for each value; the entry means
      // something only where the histogram is not zero.
      last_sample_[static_cast<std::size_t>(v)] = static_cast<std::uint32_t>(s);
      largest = std::max(largest, v);
    }
  }
  const step_timer timer(performance_bits::operations, "Searching X-th value");
  const std::int64_t position = ae::truncate((1.0 - static_cast<double>(x)) * static_cast<double>(samples) + 0.5);
  auto remaining = static_cast<std::int64_t>(samples);
  // Walks down until no more than position samples lie below v. With 1000 samples and x = 0.25 the
  // position is 750; 200 samples at 1500 leave 800, 100 more at 1400 leave 700, so 1400 is
  // returned. A share of 0 or less stops at the largest value.
  for (std::int16_t v = largest; v >= 0; --v) {
    remaining -= histogram_[static_cast<std::size_t>(v)];
    if (remaining <= position) return v;
  }
  return 0;
}

// Takes up to half occupied values on each side of the control value, skipping empty ones; the
// shortfall of both sides is returned, so found ratios and copies always add up to 2 * half
// besides the control ratio.
std::uint64_t auto_exposure_algo01::candidate_ratios(const std::uint8_t* payload, std::int16_t control) {
  const step_timer timer(performance_bits::operations, "Compute new exposure");
  const std::uint64_t half = parameters_.number_of_search_candidate_max_taps_indexes / 2;
  ratios_.clear();
  ratios_.push_back(headroom_ratio(payload, control));
  std::uint64_t below = 0;
  for (std::int32_t v = control - 1; v >= 0 && below < half; --v) {
    if (histogram_[static_cast<std::size_t>(v)] == 0) continue;
    ratios_.push_back(headroom_ratio(payload, static_cast<std::int16_t>(v)));
    ++below;
  }
  std::uint64_t above = 0;
  for (std::int32_t v = control + 1; v < static_cast<std::int32_t>(values) && above < half; ++v) {
    if (histogram_[static_cast<std::size_t>(v)] == 0) continue;
    ratios_.push_back(headroom_ratio(payload, static_cast<std::int16_t>(v)));
    ++above;
  }
  return (half - below) + (half - above);
}

float auto_exposure_algo01::headroom_ratio(const std::uint8_t* payload, std::int16_t value) const {
  const std::uint64_t sample = last_sample_[static_cast<std::size_t>(value)];
  const ae::tap_statistics taps =
      ae::pixel_statistics(payload, lists_, grid_.pixel(sample, configuration_.native_width));
  const auto saturation = static_cast<float>(static_cast<std::int16_t>(parameters_.saturation_threshold));
  const auto dark = static_cast<float>(static_cast<std::int16_t>(parameters_.dark_offset));
  const auto lists = static_cast<float>(configuration_.mode_meta.component_count) * static_cast<float>(lists_.size());
  float level = (static_cast<float>(taps.common) + 1.5f * static_cast<float>(taps.active)) / lists - dark;
  // A level at or below the dark offset would give a negative or infinite ratio; 1 gives a large
  // positive one instead, which the cap limits to the span of the exposure range.
  if (level <= 0.0f) level = 1.0f;
  const float cap = static_cast<float>(range_.maximum) / static_cast<float>(range_.minimum);
  return std::min((saturation - dark) / level, cap);
}

}  // namespace tessera
