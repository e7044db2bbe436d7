#pragma once

// A step controller over a ladder of nine exposures: too many saturated
// pixels in the region step one rung down, few bright ones one rung up.

#include <cstdint>
#include <vector>

#include "acquisition/auto_exposure.h"
#include "acquisition/auto_exposure_samples.h"

namespace tessera {

class auto_exposure_algo00 : public auto_exposure {
 public:
  // The ladder minimum + k * ((maximum - minimum) / 8), k = 0 to 8; refuses
  // a range narrower than 9.
  bool configure(const configuration_data_t& configuration, const auto_exposure_parameters_t& parameters,
                 exposure_range range) override;
  // Refuses a list that is not strictly increasing.
  bool configure_with_exposure_list(const configuration_data_t& configuration,
                                    const auto_exposure_parameters_t& parameters,
                                    const std::vector<std::int32_t>& exposures) override;
  // A frame exposure off the ladder answers {0, that exposure}.
  exposure_decision process(const std::uint8_t* payload, const orla_meta_data& meta) override;

 protected:
  // Keeps the mode and sizes the samples' planes for it; the ladder is
  // set by the caller.
  void take(const configuration_data_t& configuration, const auto_exposure_parameters_t& parameters);
  // The rung of the frame's exposure, or -1.
  std::int64_t rung_of(const orla_meta_data& meta) const;
  // The component lists and the maximum image of the region's samples.
  void gather(const std::uint8_t* payload);

  ae::component_lists lists_;
  ae::sample_grid grid_;
  std::vector<std::int16_t> image_;  // the region's size; the samples first
};

}  // namespace tessera
