/*
 * Gets one frame's exposure decision from the held auto exposure, which must accept the mode and
 * the exposure limits in configure before process sees the payload; front and back are those
 * limits because the list is ascending.
 */
#include "processing/processor.h"

namespace tessera {

exposure_decision processor::run_auto_exposure(const configuration_data_t& configuration, const std::uint8_t* payload,
                                               const orla_meta_data& meta, const auto_exposure_parameters_t& parameters,
                                               const std::vector<std::int32_t>& exposures) {
  if (!auto_exposure_ || exposures.empty()) return {};
  if (!auto_exposure_->configure(configuration, parameters, {exposures.front(), exposures.back()})) return {};
  return auto_exposure_->process(payload, meta);
}

}  // namespace tessera
