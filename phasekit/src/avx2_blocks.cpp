// The AVX2 blocks of the per-frame kernels (compiled with -mavx2; only a
// processor with AVX2 runs them).

#include "simd_blocks.h"
#include "tq/simd_lanes.h"

namespace tessera::phasekit {
namespace {

struct avx2_lanes : tq::simd::avx2_lanes {
  static ints sign_extend_12(ints v) { return _mm256_srai_epi16(_mm256_slli_epi16(v, 4), 4); }
  // table[index] of every lane, sign-extended. Eight loads beat the gather
  // instruction, which is slow on some processors.
  static ints gather(const std::int16_t* table, ints index) {
    alignas(32) std::int32_t at[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(at), index);
    return _mm256_setr_epi32(table[at[0]], table[at[1]], table[at[2]], table[at[3]], table[at[4]], table[at[5]],
                             table[at[6]], table[at[7]]);
  }
};

}  // namespace

constinit const block_set avx2_blocks = simd::blocks<avx2_lanes>();

}  // namespace tessera::phasekit
