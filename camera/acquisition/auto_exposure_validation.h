#pragma once

// Whether a mode's auto-exposure parameters can be used: their region inside
// the mode's region of interest, a rising exposure range, and the limits of
// the chosen algorithm. The camera also asks it before it takes a new
// auto-exposure region.

#include "config/records/parameter_records.h"

namespace tessera {

// Logs the first limit the parameters break (at error level, the two
// subsampling upper bounds at warning level) and answers false; true at once
// when `enable_parameter_check` is off. NaN breaks the limit it meets first.
// Whether `roi` lies inside the configuration's region; logs the first side
// that leaves it, at error level ("roi.x(={}) < config_roi.x(={})", ...).
// Blockage detection checks its window the same way.
bool region_fits(const roi_t& roi, const roi_t& configuration_roi);

bool validate_auto_exposure_parameters(const auto_exposure_parameters_t& parameters, const roi_t& configuration_roi);

}  // namespace tessera
