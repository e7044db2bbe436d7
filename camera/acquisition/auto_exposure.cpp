/*
 * Turns a mode's algo_id into a fresh algorithm object, which the caller owns, and gives the
 * algorithms their shared acceptance check and the store for an accepted mode.
 */
#include "acquisition/auto_exposure.h"

#include <iostream>

#include "acquisition/auto_exposure_algo00.h"
#include "acquisition/auto_exposure_algo01.h"
#include "acquisition/auto_exposure_algo02.h"
#include "acquisition/auto_exposure_samples.h"
#include "acquisition/auto_exposure_validation.h"

namespace tessera {

// The parameters are checked first; the short circuit means samples_readable runs only on
// parameters that have passed.
bool auto_exposure::readable(const configuration_data_t& configuration, const auto_exposure_parameters_t& parameters) {
  return validate_auto_exposure_parameters(parameters, configuration.region_of_interest) &&
         ae::samples_readable(configuration, parameters);
}

// Called once readable has accepted the mode, as process reads these members without checking them
// again.
void auto_exposure::keep(const configuration_data_t& configuration, const auto_exposure_parameters_t& parameters) {
  configuration_ = configuration;
  parameters_ = parameters;
}

std::unique_ptr<auto_exposure> create_auto_exposure(const configuration_data_t& configuration) {
  switch (configuration.auto_exposure_parameters.algo_id) {
    case 0:
      return std::make_unique<auto_exposure_algo00>();
    case 1:
      return std::make_unique<auto_exposure_algo01>();
    case 2:
      return std::make_unique<auto_exposure_algo02>();
    default:
      std::cerr << "Error: Unknown auto exposure algorithm type." << std::endl;
      return nullptr;
  }
}

}  // namespace tessera
