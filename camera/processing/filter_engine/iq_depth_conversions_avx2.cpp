// The AVX2 form of conversion A (compiled with -mavx2).

#include "iq_depth_conversions_avx2.h"

#include "iq_depth_simd.h"
#include "tq/race_annotations.h"
#include "tq/simd_lanes.h"

namespace tessera {

TQ_RANGES_ANNOUNCED std::uint64_t iq_to_depth_avx2(const float* i, const float* q, std::uint16_t* depth,
                                                   float* confidence, std::uint64_t count, float unambiguous_range) {
  return iq_depth_simd::iq_to_depth<tq::simd::avx2_lanes>(i, q, depth, confidence, count, unambiguous_range);
}

}  // namespace tessera
