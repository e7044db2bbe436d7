#include <cmath>

#include "phasekit_kernels.h"
#include "tq/cpu.h"

namespace tessera::phasekit {

const kernel_set& active_kernels() {
  static const kernel_set& chosen = tq::cpu::use_sse41() ? sse_kernels() : portable_kernels();
  return chosen;
}

bool usable_parallax_record(const phasekit_parallax_t& record) {
  return record.valid == 1 && std::isfinite(record.b_x) && std::isfinite(record.b_y) && std::isfinite(record.b_z) &&
         std::isfinite(record.range_m) && record.range_m > 0.0f && std::isfinite(record.phase_per_metre) &&
         std::isfinite(record.epsilon);
}

}  // namespace tessera::phasekit
