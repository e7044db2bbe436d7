/*
 * Moves the exposure by at most one rung per frame along an ascending list. Both configure forms
 * finish their checks before they set the list and call take, which stores the mode, its component
 * lists, grid and image buffer, so a refused call leaves the earlier setup in place. process looks
 * the frame's exposure up in the list, has gather fill the image and compares two sample counts
 * with one limit. The saturated count is tested first, so stepping down wins over stepping up.
 */
#include "acquisition/auto_exposure_algo00.h"

#include <algorithm>
#include <array>
#include <functional>

#include "processing/filter_engine/step_timer.h"
#include "tessera/performance_monitoring.h"

namespace tessera {
namespace {

constexpr std::int64_t rungs = 9;

// How far below saturation a sample counts as bright, by rung; rungs past
// the table (a longer list) use its last level.
std::int16_t bright_level(std::int64_t rung) {
  // The margin shrinks as the exposure grows: with a threshold of 1900, samples count as bright
  // from 600 at rung 0 but from 1500 at rung 8.
  static constexpr std::array<std::int16_t, 10> levels{1300, 1200, 1100, 1000, 800, 700, 600, 500, 400, 0};
  return levels[static_cast<std::size_t>(std::min<std::int64_t>(rung, levels.size() - 1))];
}

}  // namespace

bool auto_exposure_algo00::configure(const configuration_data_t& configuration,
                                     const auto_exposure_parameters_t& parameters, exposure_range range) {
  if (configuration.bytes_per_pixel != 4) return false;
  const std::int64_t width = std::int64_t{range.maximum} - range.minimum;
  if (range.minimum >= range.maximum || width < rungs) return false;
  if (!readable(configuration, parameters)) return false;
  // A width of at least 9 keeps the step at 1 or more, so no two rungs are equal. The division
  // drops the remainder: for 100 to 1000 the step is 112 and the top rung 996, not 1000.
  const std::int64_t step = width / (rungs - 1);
  exposures_.clear();
  for (std::int64_t k = 0; k < rungs; ++k) exposures_.push_back(static_cast<std::int32_t>(range.minimum + k * step));
  range_ = range;
  take(configuration, parameters);
  return true;
}

bool auto_exposure_algo00::configure_with_exposure_list(const configuration_data_t& configuration,
                                                        const auto_exposure_parameters_t& parameters,
                                                        const std::vector<std::int32_t>& exposures) {
  if (configuration.bytes_per_pixel != 4) return false;
  // Equal neighbours are refused too. An empty list passes; rung_of then gives -1 for every frame
  // and process leaves the exposure alone.
  if (std::adjacent_find(exposures.begin(), exposures.end(), std::greater_equal<>()) != exposures.end()) return false;
  if (!readable(configuration, parameters)) return false;
  exposures_ = exposures;
  range_ = exposures.empty() ? exposure_range{} : exposure_range{exposures.front(), exposures.back()};
  take(configuration, parameters);
  return true;
}

void auto_exposure_algo00::take(const configuration_data_t& configuration,
                                const auto_exposure_parameters_t& parameters) {
  keep(configuration, parameters);
  ae::build_component_lists(configuration, ae::all_frequencies, ae::all_microframes, lists_);
  grid_ = ae::region_grid(parameters);
  image_.resize(std::max<std::uint64_t>(std::uint64_t{parameters.roi.width} * parameters.roi.height, grid_.size()));
}

std::int64_t auto_exposure_algo00::rung_of(const orla_meta_data& meta) const {
  const auto at = std::find(exposures_.begin(), exposures_.end(), meta.extra_data.exposure);
  return at == exposures_.end() ? -1 : at - exposures_.begin();
}

void auto_exposure_algo00::gather(const std::uint8_t* payload) {
  ae::region_maximum_image(payload, lists_, configuration_.native_width, grid_, image_);
}

exposure_decision auto_exposure_algo00::process(const std::uint8_t* payload, const orla_meta_data& meta) {
  const std::int64_t rung = rung_of(meta);
  if (rung < 0) return {false, meta.extra_data.exposure};
  gather(payload);

  const auto saturated_at = static_cast<std::int16_t>(parameters_.saturation_threshold);
  const auto bright_at = static_cast<std::int16_t>(saturated_at - bright_level(rung));
  const std::uint64_t region = std::uint64_t{parameters_.roi.width} * parameters_.roi.height;
  // For a 640 by 480 image the limit is about 3840 samples, or the whole region if that is
  // smaller.
  const auto limit = std::min<std::uint64_t>(
      region, static_cast<std::uint64_t>(0.0125 * configuration_.native_width * configuration_.native_height));
  // With subsampling the samples fill only the start of the region; the
  // rest counts as samples of 0, without being written or read.
  const std::uint64_t samples = std::min(grid_.size(), region);
  const std::uint64_t zeros = region - samples;
  // A sample of 0 reaches a threshold only when that is 0 or negative, so the unfilled rest is
  // counted in one go.
  std::uint64_t bright = bright_at <= 0 ? zeros : 0;
  std::uint64_t saturated = saturated_at <= 0 ? zeros : 0;
  {
    const step_timer timer(performance_bits::operations, "count_above_low_and_high_thresholds");
    for (std::uint64_t s = 0; s < samples; ++s) {
      bright += image_[s] >= bright_at ? 1 : 0;
      saturated += image_[s] >= saturated_at ? 1 : 0;
    }
  }

  const auto index = static_cast<std::size_t>(rung);
  // The end rungs lack a neighbour on one side; the index tests guard both list reads.
  if (index > 0 && saturated >= limit) return {true, exposures_[index - 1]};
  if (index + 1 < exposures_.size() && bright <= limit) return {true, exposures_[index + 1]};
  return {false, exposures_[index]};
}

}  // namespace tessera
