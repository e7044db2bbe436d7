// The AVX2 forms of pc_to_iq and depth_to_phase (compiled with -mavx2).

#include "processing/phase_to_iq_avx2.h"

#include "processing/phase_to_iq_simd.h"
#include "tq/simd_lanes.h"

namespace tessera {

// Call only on a processor with AVX2. With eight lanes a count of 21 answers 16, where the
// caller's scalar loop goes on.
std::uint64_t pc_to_iq_avx2(const std::uint16_t* phase, const std::uint16_t* confidence, float* i, float* q,
                            const float* cosine, const float* sine, std::uint64_t count) {
  return phase_to_iq_simd::pc_to_iq<tq::simd::avx2_lanes>(phase, confidence, i, q, cosine, sine, count);
}

// scale is already phase steps per millimetre; the caller has divided the turn by the range.
std::uint64_t depth_to_phase_avx2(const std::uint16_t* depth, std::uint16_t* phase, std::uint64_t count, float scale) {
  return phase_to_iq_simd::depth_to_phase<tq::simd::avx2_lanes>(depth, phase, count, scale);
}

}  // namespace tessera
