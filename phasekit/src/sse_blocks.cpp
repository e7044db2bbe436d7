// The SSE4.1 blocks of the per-frame kernels.

#include "simd_blocks.h"
#include "tq/simd_lanes.h"

namespace tessera::phasekit {
namespace {

struct sse_lanes : tq::simd::sse_lanes {
  static ints sign_extend_12(ints v) { return _mm_srai_epi16(_mm_slli_epi16(v, 4), 4); }
  // table[index] of every lane, sign-extended; SSE4.1 has no gather.
  static ints gather(const std::int16_t* table, ints index) {
    return _mm_setr_epi32(table[_mm_extract_epi32(index, 0)], table[_mm_extract_epi32(index, 1)],
                          table[_mm_extract_epi32(index, 2)], table[_mm_extract_epi32(index, 3)]);
  }
};

}  // namespace

constinit const block_set sse_blocks = simd::blocks<sse_lanes>();

}  // namespace tessera::phasekit
