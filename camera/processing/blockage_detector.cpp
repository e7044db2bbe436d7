/*
 * Judges whether something close covers the camera's view, from a frame's output depth and the
 * engine's unfiltered depth and confidence snapshots. detect_blockage picks the depth plane,
 * checks the parameters and builds a detector for the one frame. collect gathers counts, sums and
 * a histogram, and decide then runs up to three tests on them, so collect has to come first. The
 * caller's state and counter carry the verdict from frame to frame: the state changes after enough
 * consecutive frames that disagree with it.
 */
#include "processing/blockage_detector.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <type_traits>
#include <utility>

#include "acquisition/auto_exposure_validation.h"
#include "filter_engine/depth_codes.h"
#include "processing/blockage_rows.h"
#include "tessera/log_manager.h"
#include "ts_filter.h"

namespace tessera {
namespace {

// The record keeps these values unsigned; the limits are signed 16-bit.
std::int16_t signed16(std::uint16_t value) { return static_cast<std::int16_t>(value); }

// Logs the reason and returns false, so that a check can refuse and leave in one statement.
bool refuse(const char* reason) {
  log_manager::instance().logger()->error(reason);
  return false;
}

// The value is printed as the signed number the check compared: 0xFFFFFFFF shows as -1. The format
// arrives at run time, hence fmt::runtime.
bool refuse_size(const char* format, std::uint32_t value) {
  log_manager::instance().logger()->error(fmt::runtime(format), static_cast<std::int32_t>(value));
  return false;
}

// 2^23 <= |value| < 2^63 by its bits, in one test off the sum's own chain.
bool whole_and_in_range(float value) {
  // Without the sign bit, the bit patterns of floats order as their magnitudes do. The unsigned
  // subtraction below wraps for anything under 2^23, so one comparison tests both ends: 1.5 wraps
  // to a huge number and fails, and so do infinity and NaN, whose patterns lie above that of 2^63.
  const std::uint32_t magnitude = std::bit_cast<std::uint32_t>(value) & 0x7FFFFFFFu;
  return magnitude - std::bit_cast<std::uint32_t>(0x1p23f) <
         std::bit_cast<std::uint32_t>(0x1p63f) - std::bit_cast<std::uint32_t>(0x1p23f);
}

// The window's depth sum, added as a float and truncated after each
// addition, as the detector's thresholds were tuned with. It is held as the
// float the next addition starts from: a float of magnitude 2^23 to 2^63 is
// whole already and converts exactly, so only smaller (or larger) sums take
// the round trip through int64; sums of 16-bit depths stay whole throughout.
template <typename T>
struct truncated_depth_sum {
  float sum = 0.0f;

  void add(T value) {
    const float next = sum + static_cast<float>(value);
    // An integer added to a whole sum gives a whole float even after rounding, so there is no
    // fraction to drop.
    if constexpr (std::is_integral_v<T>) {
      sum = next;
    } else if (whole_and_in_range(next)) {
      sum = next;
    } else {
      // Drops the fraction at each step and not once at the end: 100 plus 0.75 twice stays 100,
      // where a plain sum would give 101.5. The result therefore depends on adding value by value.
      sum = static_cast<float>(static_cast<std::int64_t>(next));
    }
  }
  std::int64_t whole() const { return static_cast<std::int64_t>(sum); }
};

// Plane indexes [first, last) whose native positions origin + i x step lie
// in [low, high).
struct index_range {
  // Half-open; equal bounds make an empty range.
  std::uint64_t first = 0;
  std::uint64_t last = 0;

  bool contains(std::uint64_t i) const { return i >= first && i < last; }
};

// Step must not be 0, as its size is a divisor. Walking forwards with origin 0 and step 2,
// positions in [5, 10) are 6 and 8, so the result is [3, 5). Walking backwards with origin 10 and
// step -2, positions in [2, 6) are 4 and 2: the distances 5 and 9 round up to 3 and 5 steps, again
// [3, 5).
index_range indexes_within(std::int64_t low, std::int64_t high, std::int64_t origin, std::int64_t step,
                           std::uint64_t count) {
  // The indexes i < count with low <= origin + i * step < high form one run
  // whichever way the placement walks: a mirrored or flipped plane walks
  // its native columns or rows backwards. The first index whose position
  // lies at or past `bound` in the walking direction:
  const std::int64_t stride = step < 0 ? -step : step;
  // Rounds the distance up to whole steps and caps it at count. A distance of 0 or less means that
  // index 0 is already there.
  const auto index_from = [&](std::int64_t distance) -> std::uint64_t {
    if (distance <= 0) return 0;
    const std::int64_t steps = (distance + stride - 1) / stride;
    return std::min<std::uint64_t>(static_cast<std::uint64_t>(steps), count);
  };
  // Walking backwards, the range is entered at its highest position, high - 1, and left at low -
  // 1, so the two bounds swap roles.
  const std::uint64_t first = step < 0 ? index_from(origin - (high - 1)) : index_from(low - origin);
  const std::uint64_t last = step < 0 ? index_from(origin - low + 1) : index_from(high - origin);
  // Last never falls before first, so callers can subtract the unsigned bounds.
  return {first, std::max(first, last)};
}

void log_test(const char* name, bool passed) {
  log_manager::instance().logger()->info("[BLK]{}={}", name, passed ? "true" : "false");
}

}  // namespace

// Stops at the first broken rule and logs that one from the table. Later code leans on these
// rules: the near bin number indexes the histogram, the window's area is a divisor, and a
// switching count of 0 would equal the reset counter in decide and flip the state on frames that
// agree with it.
bool validate_detect_blk_parameters(const detect_blk_parameters_t& p, const roi_t& configuration_roi) {
  if (!region_fits(p.roi, configuration_roi)) return false;
  // Compared as signed, so a width above INT32_MAX is refused as negative.
  if (static_cast<std::int32_t>(p.roi.width) < 1) return refuse_size("roi.width(={}) < 1", p.roi.width);
  if (static_cast<std::int32_t>(p.roi.height) < 1) return refuse_size("roi.height(={}) < 1", p.roi.height);
  // In the order they are checked; a NaN bound fails its "< 0" check.
  const std::pair<bool, const char*> breaks[] = {
      {signed16(p.max_roi_valid_pixel_number) < 0, "max_roi_valid_pixel_number < 0"},
      {signed16(p.max_roi_valid_average_depth) < 0, "max_roi_valid_average_depth < 0"},
      {signed16(p.depth_most_frequent_bin_number) < 0, "depth_most_frequent_bin_number < 0"},
      {signed16(p.depth_most_frequent_bin_number) > 10, "10 < depth_most_frequent_bin_number"},
      {signed16(p.depth_most_frequent_count_value_range[0]) < 0, "depth_most_frequent_count_value_range[0] < 0"},
      {signed16(p.depth_most_frequent_count_value_range[1]) < 0, "depth_most_frequent_count_value_range[1] < 0"},
      {signed16(p.min_near_distance_pixel_number) < 0, "min_near_distance_pixel_number < 0"},
      {signed16(p.near_distance_depth_bin_number) < 0, "near_distance_depth_bin_number < 0"},
      {signed16(p.near_distance_depth_bin_number) > 10, "10 < near_distance_depth_bin_number"},
      {!(p.roi_confidence_average_range[0] >= 0.0f), "roi_confidence_average_range[0] < 0"},
      {!(p.roi_confidence_average_range[1] >= 0.0f), "roi_confidence_average_range[1] < 0"},
      {signed16(p.state_switching_count[0]) <= 0, "state_switching_count[0] <= 0"},
      {signed16(p.state_switching_count[1]) <= 0, "state_switching_count[1] <= 0"},
      {signed16(p.depth_most_frequent_count_value_range[0]) > signed16(p.depth_most_frequent_count_value_range[1]),
       "depth_most_frequent_count_value_range[0] > depth_most_frequent_count_value_range[1]"},
      {p.roi_confidence_average_range[0] > p.roi_confidence_average_range[1],
       "roi_confidence_average_range[0] > roi_confidence_average_range[1]"},
  };
  for (const auto& [broken, reason] : breaks) {
    if (broken) return refuse(reason);
  }
  return true;
}

// Steps of 1 from the area's corner: plane index i is native column area.x + i, neither mirrored
// nor flipped.
plane_placement plane_placement::of(const roi_t& area) { return {area.width, area.height, area.x, area.y, 1, 1}; }

blockage_detector::blockage_detector(image_view<const std::uint16_t> unfiltered_depth,
                                     image_view<const float> unfiltered_confidence, std::uint8_t& state,
                                     std::uint16_t& counter)
    : unfiltered_depth_(unfiltered_depth),
      unfiltered_confidence_(unfiltered_confidence),
      state_(state),
      counter_(counter) {}

// The template's body stays in this source file, and these two overloads instantiate it for the
// two depth types.
void blockage_detector::collect(const roi_t& window, const std::int16_t* depth, const plane_placement& placement) {
  collect_plane(window, depth, placement);
}

void blockage_detector::collect(const roi_t& window, const float* depth, const plane_placement& placement) {
  collect_plane(window, depth, placement);
}

// Works in three index spaces: the plane's own indexes, the native positions the placement maps
// them to, and flat snapshot indexes, native row times snapshot width plus native column. The
// valid count covers the whole plane, the histogram the part of it that lies in the snapshots, and
// the depth and confidence sums the window.
template <typename T>
void blockage_detector::collect_plane(const roi_t& window, const T* depth, const plane_placement& placement) {
  const index_range window_columns = indexes_within(window.x, std::int64_t{window.x} + window.width, placement.x_origin,
                                                    placement.x_step, placement.width);
  const index_range window_rows = indexes_within(window.y, std::int64_t{window.y} + window.height, placement.y_origin,
                                                 placement.y_step, placement.height);
  const auto snapshot_width = static_cast<std::int64_t>(unfiltered_depth_.width);
  // Plane columns and rows whose native position exists in the snapshots. Reading within these
  // ranges keeps the flat indexes inside the snapshot's rows.
  const index_range snapshot_columns =
      indexes_within(0, snapshot_width, placement.x_origin, placement.x_step, placement.width);
  const index_range snapshot_rows = indexes_within(0, static_cast<std::int64_t>(unfiltered_depth_.height),
                                                   placement.y_origin, placement.y_step, placement.height);
  // The window columns that also lie in the snapshots carry the confidence.
  const std::uint64_t shared_first = std::max(window_columns.first, snapshot_columns.first);
  const std::uint64_t shared_last = std::max(shared_first, std::min(window_columns.last, snapshot_columns.last));
  const blockage_row_form form = chosen_blockage_row_form();
  // The sums in locals, which the planes cannot alias.
  std::array<std::uint32_t, depth_histogram_bins> bins{};
  std::uint64_t valid = 0;
  std::uint64_t window_valid = 0;
  // Continues from the stored sum, so a further collect carries on the same truncated addition.
  truncated_depth_sum<T> window_sum{static_cast<float>(statistics_.window_depth_sum)};
  float confidence_sum = statistics_.window_confidence_sum;
  const float* const confidence = unfiltered_confidence_.data;
  const std::uint64_t confidence_count = unfiltered_confidence_.count;
  // An invalid depth adds zero, which leaves the sum as it is.
  const auto add_window_depth = [&](T value) {
    // A NaN depth fails the comparison as well and adds zero.
    window_sum.add(value < static_cast<T>(depth_code::invalid) ? value : T{0});
  };
  for (std::uint64_t j = 0; j < placement.height; ++j) {
    const T* row = depth + j * placement.width;
    valid += count_valid_depths(row, placement.width, form);
    const bool in_snapshots = snapshot_rows.contains(j);
    // Flat snapshot index of the row's plane column 0. For a plane turned by 180 degrees on a 640
    // x 480 snapshot, with origins 639 and 479 and steps -1, row 2 starts at 477 * 640 + 639 =
    // 305919, and column 3 is at 305916.
    const std::int64_t row_start =
        (placement.y_origin + static_cast<std::int64_t>(j) * placement.y_step) * snapshot_width + placement.x_origin;
    // The histogram reads the unfiltered depth and not the output plane. It passes x_step on, so a
    // mirrored row is read backwards.
    if (in_snapshots && snapshot_columns.last > snapshot_columns.first) {
      const std::int64_t first = row_start + static_cast<std::int64_t>(snapshot_columns.first) * placement.x_step;
      add_depth_histogram(unfiltered_depth_.data + first, snapshot_columns.last - snapshot_columns.first,
                          placement.x_step, bins, form);
    }
    // Placed after the valid count and the histogram, which rows outside the window still feed.
    if (!window_rows.contains(j) || window_columns.last == window_columns.first) continue;
    window_valid += count_valid_depths(row + window_columns.first, window_columns.last - window_columns.first, form);
    // A window row outside the snapshots adds its depth but no confidence.
    if (!in_snapshots) {
      for (std::uint64_t i = window_columns.first; i < window_columns.last; ++i) add_window_depth(row[i]);
      continue;
    }
    // Depth and confidence in one pass: two independent sums, each in its
    // own order.
    for (std::uint64_t i = window_columns.first; i < shared_first; ++i) add_window_depth(row[i]);
    std::int64_t at = row_start + static_cast<std::int64_t>(shared_first) * placement.x_step;
    for (std::uint64_t i = shared_first; i < shared_last; ++i, at += placement.x_step) {
      add_window_depth(row[i]);
      // The column range was taken from the depth snapshot, so the index is checked against the
      // confidence view's own count. A negative index would become huge in the cast and be skipped
      // too.
      if (static_cast<std::uint64_t>(at) < confidence_count) confidence_sum += confidence[at];
    }
    for (std::uint64_t i = shared_last; i < window_columns.last; ++i) add_window_depth(row[i]);
  }
  // Counts and bins started at zero and are added; the two window sums started from the stored
  // values and replace them.
  statistics_.valid_count += valid;
  statistics_.window_count += window_valid;
  if (window_valid != 0) statistics_.window_depth_sum = window_sum.whole();
  statistics_.window_confidence_sum = confidence_sum;
  for (std::size_t b = 0; b < depth_histogram_bins; ++b) statistics_.histogram[b] += bins[b];
}

bool blockage_detector::window_test(const detect_blk_parameters_t& p) const {
  // Integer division: a sum of 1000 over 3 pixels gives 333. A window without valid pixels
  // averages 0, which passes as near.
  const std::int64_t average = statistics_.window_count == 0
                                   ? 0
                                   : statistics_.window_depth_sum / static_cast<std::int64_t>(statistics_.window_count);
  // Once blocked, more valid window pixels do not clear the view while the
  // object stays near.
  const bool few =
      state_ == 1 || static_cast<std::int64_t>(statistics_.window_count) < signed16(p.max_roi_valid_pixel_number);
  // The whole plane must also hold more valid pixels than the minimum, so a frame with too little
  // depth overall does not count as blocked.
  return few && average < signed16(p.max_roi_valid_average_depth) &&
         static_cast<std::int64_t>(signed16(p.min_all_valid_pixel_number)) <
             static_cast<std::int64_t>(statistics_.valid_count);
}

bool blockage_detector::histogram_test(const detect_blk_parameters_t& p) const {
  const auto& bins = statistics_.histogram;
  // max_element returns the first of equal bins, so a tie goes to the lowest one.
  const auto peak = static_cast<std::size_t>(std::max_element(bins.begin(), bins.end()) - bins.begin());
  std::uint64_t near = 0;
  // The named bin is included: 2 adds bins 0, 1 and 2.
  for (std::size_t j = 0; j <= static_cast<std::size_t>(p.near_distance_depth_bin_number); ++j) near += bins[j];
  const std::int64_t peak_count = bins[peak];
  // The count limits are exclusive: a range of 100 to 500 accepts peaks of 101 to 499 pixels.
  return static_cast<std::int64_t>(peak) < signed16(p.depth_most_frequent_bin_number) &&
         signed16(p.depth_most_frequent_count_value_range[0]) < peak_count &&
         peak_count < signed16(p.depth_most_frequent_count_value_range[1]) &&
         static_cast<std::int64_t>(near) > signed16(p.min_near_distance_pixel_number);
}

bool blockage_detector::confidence_test(const configuration_data_t& configuration, const orla_meta_data& meta) const {
  const auto& p = configuration.detect_blk_parameters;
  float low = p.roi_confidence_average_range[0];
  float high = p.roi_confidence_average_range[1];
  // A longer exposure than the mode's integration raises the confidence a
  // close surface gives.
  const float reference = configuration.mode_meta.integration_length * 1000000.0f;
  const auto exposure = static_cast<float>(meta.extra_data.exposure);
  // Both limits grow by the same ratio: with an exposure of twice the reference, 10 and 40 become
  // 20 and 80. A shorter exposure leaves them as configured.
  if (exposure > reference) {
    low *= exposure / reference;
    high *= exposure / reference;
  }
  // Divides by the window's full area, so pixels that gave no confidence pull the average down. A
  // NaN sum fails both comparisons and reads as not blocked.
  const float average =
      statistics_.window_confidence_sum / (static_cast<float>(p.roi.width) * static_cast<float>(p.roi.height));
  return low < average && average < high;
}

// Each test runs only if the one before it passed, so the log ends at the first test that says
// false.
std::uint8_t blockage_detector::decide(const configuration_data_t& configuration, const orla_meta_data& meta) {
  const auto& p = configuration.detect_blk_parameters;
  bool blocked = window_test(p);
  log_test("algo1", blocked);
  if (blocked) {
    blocked = histogram_test(p);
    log_test("algo2", blocked);
  }
  if (blocked) {
    blocked = confidence_test(configuration, meta);
    log_test("algo3", blocked);
  }

  const std::uint8_t verdict = blocked ? 1 : 0;
  // Counts consecutive frames whose verdict differs from the state; one that agrees starts it
  // again. From state 0 with a switching count of 3, verdicts 1, 1, 0, 1, 1, 1 count 1, 2, 0, 1,
  // 2, 3, and the sixth frame switches the state.
  counter_ = verdict == state_ ? 0 : static_cast<std::uint16_t>(counter_ + 1);
  // Entry 0 is the count for becoming blocked, entry 1 the count for clearing, so the two
  // directions can differ.
  const std::uint16_t switching = p.state_switching_count[state_ == 0 ? 0 : 1];
  if (counter_ == switching) {
    state_ = state_ == 0 ? 1 : 0;
    counter_ = 0;
  }
  return state_;
}

// An early return gives 0 and leaves state and counter as they were: a frame that cannot be judged
// neither advances nor resets the count, and the 0 may differ from a state of 1.
std::int32_t detect_blockage(const ts_filter* engine, const configuration_data_t& configuration,
                             const orla_meta_data& meta, const processor_output_t& output,
                             const plane_placement& placement, std::uint8_t& state, std::uint16_t& counter) {
  const processor_plane& float_depth = output.planes[processor_output_t::depth_float];
  const processor_plane& int16_depth = output.planes[processor_output_t::depth_int16];
  const processor_plane& depth = float_depth.data != nullptr ? float_depth : int16_depth;
  // collect_plane walks width times height elements, so the plane must hold exactly that many.
  if (depth.data == nullptr || depth.count != placement.width * placement.height) return 0;
  // Without an engine, or one that kept no snapshots, there is nothing to
  // judge the view by.
  if (engine == nullptr || engine->unfiltered_depth().data == nullptr ||
      engine->unfiltered_confidence().data == nullptr) {
    return 0;
  }
  const auto& parameters = configuration.detect_blk_parameters;
  // Checked before the detector is built, since its tests index and divide by these values.
  if (!validate_detect_blk_parameters(parameters, configuration.region_of_interest)) return 0;

  blockage_detector detector(engine->unfiltered_depth(), engine->unfiltered_confidence(), state, counter);
  // The same condition that chose the plane above chooses its element type, so the cast matches
  // the data.
  if (float_depth.data != nullptr) {
    detector.collect(parameters.roi, static_cast<const float*>(depth.data), placement);
  } else {
    detector.collect(parameters.roi, static_cast<const std::int16_t*>(depth.data), placement);
  }
  return detector.decide(configuration, meta);
}

}  // namespace tessera
