/*
 * Turns a sensor offset and range into a parallax record, all zero with valid at 0 when a value is
 * refused.
 */
#include <cmath>
#include <cstring>

#include "configure_tables.h"

namespace tessera::phasekit {

bool parallax_record(phasekit_parallax_t& record, const float* offset, float epsilon, float range_m) {
  std::memset(&record, 0, sizeof record);
  if (!std::isfinite(range_m) || range_m <= 0.0f || !std::isfinite(epsilon) || !finite_values(offset, 3))
    return false;
  // A range of 7.5 m gives about 4369 phase units per metre.
  const float phase_per_metre = 32768.0f / range_m;  // a subnormal range overflows
  if (!std::isfinite(phase_per_metre)) return false;
  record.valid = 1;
  record.b_x = offset[0];
  record.b_y = offset[1];
  record.b_z = offset[2];
  record.range_m = range_m;
  record.phase_per_metre = phase_per_metre;
  record.epsilon = epsilon;
  return true;
}

}  // namespace tessera::phasekit
