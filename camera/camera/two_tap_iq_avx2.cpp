// The AVX2 form of the two-tap I/Q loop (compiled with -mavx2).

#include "camera/two_tap_iq_avx2.h"

#include "camera/two_tap_iq_simd.h"
#include "tq/simd_lanes.h"

namespace tessera {

std::uint64_t two_taps_to_iq_avx2(const std::uint8_t* const planes[4], std::int16_t* i, std::int16_t* q,
                                  std::uint64_t pixels) {
  return two_tap_simd::two_taps_to_iq<tq::simd::avx2_lanes>(planes, i, q, pixels);
}

}  // namespace tessera
