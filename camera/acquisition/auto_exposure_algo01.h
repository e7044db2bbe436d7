#pragma once

// The nine-rung ladder of algo00, decided from the distribution of the
// brightest taps: many saturated samples step down 1, 3 or 8 rungs at once;
// otherwise the headroom below saturation of a few pixels around a
// percentile value says how many rungs up the exposure may go.

#include <array>
#include <cstdint>
#include <vector>

#include "acquisition/auto_exposure_algo00.h"

namespace tessera {

class auto_exposure_algo01 final : public auto_exposure_algo00 {
 public:
  auto_exposure_algo01() { ratios_.reserve(2 * values + 1); }

  // A frame exposure off the ladder, or a region without samples, answers
  // {0, that exposure}.
  exposure_decision process(const std::uint8_t* payload, const orla_meta_data& meta) override;

 private:
  static constexpr std::size_t values = 2048;  // 11-bit samples

  // The value at the percentile search's position, the largest value when
  // no sample is counted.
  std::int16_t control_value(std::uint64_t samples);
  // Ratios of the candidates around `control` into ratios_; the number of
  // further copies of the control value's ratio.
  std::uint64_t candidate_ratios(const std::uint8_t* payload, std::int16_t control);
  float headroom_ratio(const std::uint8_t* payload, std::int16_t value) const;

  std::array<std::uint32_t, values> histogram_{};
  std::array<std::uint32_t, values> last_sample_{};
  std::vector<float> ratios_;
};

}  // namespace tessera
