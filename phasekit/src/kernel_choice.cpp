/*
 * Maps a processor's SIMD form to a kernel set and tests parallax records before use.
 */
#include <cmath>

#include "phasekit_kernels.h"
#include "tq/cpu.h"

namespace tessera::phasekit {

const kernel_set& kernels_of(tq::cpu::simd_form form) {
  switch (form) {
    case tq::cpu::simd_form::avx2:
      return avx2_kernels();
    case tq::cpu::simd_form::sse41:
      return sse_kernels();
    case tq::cpu::simd_form::portable:
      break;
  }
  return portable_kernels();
}

const kernel_set& active_kernels() {
  // Chosen at the first call and kept, so later calls skip processor detection.
  static const kernel_set& chosen = kernels_of(tq::cpu::widest_form());
  return chosen;
}

bool usable_parallax_record(const phasekit_parallax_t& record) {
  // A zeroed record, as parallax_record leaves after refusing, fails at the valid flag.
  return record.valid == 1 && std::isfinite(record.b_x) && std::isfinite(record.b_y) && std::isfinite(record.b_z) &&
         std::isfinite(record.range_m) && record.range_m > 0.0f && std::isfinite(record.phase_per_metre) &&
         std::isfinite(record.epsilon);
}

}  // namespace tessera::phasekit
