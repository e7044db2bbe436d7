#pragma once

// The check both depth processors make before configuring for a mode: the
// mode's values come from a data bundle, and each one the pipeline sizes
// its reads by must fit the frame.

#include <cstddef>

#include "config/records/configuration_data.h"
#include "tq720.h"

namespace tessera {

// Components (phase steps) of one microframe.
inline constexpr std::size_t phase_components = 4;

// True when the mode fits. Otherwise logs "Unsupported configuration - "
// with the reason at error level and answers -1 "unsupported
// configuration".
bool check_processing_mode(const configuration_data_t& configuration, tq720_error_details_t* error);

}  // namespace tessera
