#pragma once

// A continuous exposure per modulation frequency, the smallest of them
// answered: too many saturated samples in the central focal area reduce it
// by a linear rule; otherwise a raising factor comes from the headroom of
// the brightest pixels (and, on request, from the active illumination).
// Both directions are low-pass filtered, then rounded into the range.

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "acquisition/auto_exposure.h"
#include "acquisition/auto_exposure_samples.h"

namespace tessera {

class auto_exposure_algo02 final : public auto_exposure {
 public:
  // A frame exposure of 0 or less, or above 65535, answers {0, that
  // exposure} without reading the payload.
  exposure_decision process(const std::uint8_t* payload, const orla_meta_data& meta) override;
  // Keeps the range narrowed to the parameters' exposure_time_range.
  bool configure(const configuration_data_t& configuration, const auto_exposure_parameters_t& parameters,
                 exposure_range range) override;
  // Always false: this algorithm chooses from a range.
  bool configure_with_exposure_list(const configuration_data_t& configuration,
                                    const auto_exposure_parameters_t& parameters,
                                    const std::vector<std::int32_t>& exposures) override;

 private:
  static constexpr std::size_t values = 2048;  // 11-bit samples

  // The last focal-area window tested: its place between the focal area
  // and the whole grid, the allowed and the measured saturated fraction.
  struct focal_test {
    float position = 0.0f;
    float allowed = 0.0f;
    float measured = 0.0f;
  };

  std::int32_t frequency_exposure(const std::uint8_t* payload, std::uint32_t frequency, std::int32_t exposure);
  focal_test test_focal_area();
  std::int64_t count_saturated(std::uint64_t first_column, std::uint64_t first_row, std::uint64_t columns,
                               std::uint64_t rows) const;
  float reducing_factor(const focal_test& test) const;
  void build_histogram();
  // The first occupied value scanning down from saturation - 1 at which the
  // saturated count plus the counts passed exceed `fraction` of the grid;
  // `otherwise` when none does.
  std::int32_t value_above_fraction(double fraction, std::int32_t otherwise) const;
  float histogram_factor(const std::uint8_t* payload);
  float illumination_factor(const std::uint8_t* payload, std::int32_t exposure) const;
  float increasing_coefficient(const focal_test& test) const;
  std::int32_t rounded(float estimate, float offset) const;

  ae::component_lists lists_;
  ae::sample_grid grid_;
  std::vector<std::int16_t> image_;
  std::array<std::uint32_t, values> histogram_{};
  std::int16_t tap_value_ = 0;
  std::int64_t saturated_count_ = 0;
  std::vector<std::uint16_t> previous_taps_;  // per frequency; survives configure
  std::vector<std::int32_t> results_;
  // The candidate groups: their values, sizes and {factor, value} pairs.
  std::array<std::int32_t, values> group_of_value_{};
  std::vector<std::uint64_t> group_starts_;
  std::vector<std::uint64_t> group_sizes_;
  std::vector<std::uint64_t> group_filled_;
  std::vector<std::pair<float, std::int16_t>> group_pairs_;
  std::vector<std::pair<float, std::int16_t>> group_medians_;
};

}  // namespace tessera
