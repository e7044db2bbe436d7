// The AVX2 form of pc_to_iq (compiled with -mavx2).

#include "processing/phase_to_iq_avx2.h"

#include "processing/phase_to_iq_simd.h"
#include "tq/simd_lanes.h"

namespace tessera {

std::uint64_t pc_to_iq_avx2(const std::uint16_t* phase, const std::uint16_t* confidence, float* i, float* q,
                            const float* cosine, const float* sine, std::uint64_t count) {
  return phase_to_iq_simd::pc_to_iq<tq::simd::avx2_lanes>(phase, confidence, i, q, cosine, sine, count);
}

}  // namespace tessera
