#pragma once

// The mode dump printed when a mode's frame-rate range is asked for: one
// item a line, for a reader comparing what the sensor was told.

#include <ostream>

#include "config/records/mode_meta_data.h"

namespace tessera {

void print_mode_meta(std::ostream& out, const mode_meta_data_t& meta);

}  // namespace tessera
