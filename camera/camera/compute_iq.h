#pragma once

// The conversion of one microframe's raw samples into I and Q that each
// processor of a mode receives.

#include "config/records/configuration_data.h"
#include "processing/processor.h"

namespace tessera {

// For a mode of 4 bytes per pixel (two 11-bit taps per plane, bit 11 marks
// an invalid tap): I = (P0a - P2a) - (P0b - P2b), Q likewise from P1 and P3.
// Otherwise (one 12-bit signed sample per plane, -2048 marks an invalid
// one): I = P0 - P2, Q = P1 - P3. A pixel with an invalid sample gives 32767
// in both. False for a missing plane (and, for 12-bit samples, for outputs
// that overlap the samples).
compute_iq_callback make_compute_iq_callback(const configuration_data_t& configuration);

}  // namespace tessera
