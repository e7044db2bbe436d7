// The AVX2 blocks of the per-frame kernels (compiled with -mavx2; only a
// processor with AVX2 runs them).

#include <immintrin.h>

#include "simd_blocks.h"

namespace tessera::phasekit {
namespace {

struct avx2_lanes {
  using ints = __m256i;
  using floats = __m256;
  static constexpr std::size_t width = 8;     // 32-bit lanes
  static constexpr std::size_t width16 = 16;  // 16-bit lanes

  static ints zero() { return _mm256_setzero_si256(); }
  static ints set(std::int32_t v) { return _mm256_set1_epi32(v); }
  static ints set16(std::int16_t v) { return _mm256_set1_epi16(v); }
  static floats set(float v) { return _mm256_set1_ps(v); }

  static ints load(const void* p) { return _mm256_loadu_si256(static_cast<const __m256i*>(p)); }
  static floats load(const float* p) { return _mm256_loadu_ps(p); }
  static void store(void* p, ints v) { _mm256_storeu_si256(static_cast<__m256i*>(p), v); }
  static void store(float* p, floats v) { _mm256_storeu_ps(p, v); }
  // `width` 16-bit values into 32-bit lanes, and back with saturation:
  // packing works within 128-bit halves, the permutation joins the halves'
  // packed quarters.
  static ints load_widen(const std::int16_t* p) { return _mm256_cvtepi16_epi32(load_half(p)); }
  static ints load_widen(const std::uint16_t* p) { return _mm256_cvtepu16_epi32(load_half(p)); }
  static void store_narrow(std::int16_t* p, ints v) { store_half(p, _mm256_packs_epi32(v, v)); }
  static void store_narrow(std::uint16_t* p, ints v) { store_half(p, _mm256_packus_epi32(v, v)); }
  // The halves of a 16-bit register as 32-bit lanes, and two such joined.
  static ints widen_low(ints v) { return _mm256_cvtepi16_epi32(_mm256_castsi256_si128(v)); }
  static ints widen_high(ints v) { return _mm256_cvtepi16_epi32(_mm256_extracti128_si256(v, 1)); }
  static ints widen_low_unsigned(ints v) { return _mm256_cvtepu16_epi32(_mm256_castsi256_si128(v)); }
  static ints widen_high_unsigned(ints v) { return _mm256_cvtepu16_epi32(_mm256_extracti128_si256(v, 1)); }
  static ints pack(ints lo, ints hi) { return _mm256_permute4x64_epi64(_mm256_packs_epi32(lo, hi), 0xD8); }
  static ints pack_unsigned(ints lo, ints hi) { return _mm256_permute4x64_epi64(_mm256_packus_epi32(lo, hi), 0xD8); }

  static ints add16(ints a, ints b) { return _mm256_add_epi16(a, b); }
  static ints sub16(ints a, ints b) { return _mm256_sub_epi16(a, b); }
  static ints eq16(ints a, ints b) { return _mm256_cmpeq_epi16(a, b); }
  static ints sign_extend_12(ints v) { return _mm256_srai_epi16(_mm256_slli_epi16(v, 4), 4); }
  static ints negative16(ints v) { return _mm256_srai_epi16(v, 15); }

  static ints add(ints a, ints b) { return _mm256_add_epi32(a, b); }
  static ints sub(ints a, ints b) { return _mm256_sub_epi32(a, b); }
  static ints mul(ints a, ints b) { return _mm256_mullo_epi32(a, b); }
  static ints min(ints a, ints b) { return _mm256_min_epi32(a, b); }
  static ints max(ints a, ints b) { return _mm256_max_epi32(a, b); }
  static ints abs(ints a) { return _mm256_abs_epi32(a); }
  static ints gt(ints a, ints b) { return _mm256_cmpgt_epi32(a, b); }
  static ints eq(ints a, ints b) { return _mm256_cmpeq_epi32(a, b); }
  static ints shift_right(ints a, int bits) { return _mm256_srl_epi32(a, _mm_cvtsi32_si128(bits)); }
  static ints shift_right15(ints a) { return _mm256_srai_epi32(a, 15); }
  // table[index] of every lane, sign-extended. Eight loads beat the gather
  // instruction, which is slow on some processors.
  static ints gather(const std::int16_t* table, ints index) {
    alignas(32) std::int32_t at[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(at), index);
    return _mm256_setr_epi32(table[at[0]], table[at[1]], table[at[2]], table[at[3]], table[at[4]], table[at[5]],
                             table[at[6]], table[at[7]]);
  }
  static ints and_(ints a, ints b) { return _mm256_and_si256(a, b); }
  static ints or_(ints a, ints b) { return _mm256_or_si256(a, b); }
  static ints andnot(ints a, ints b) { return _mm256_andnot_si256(a, b); }
  static ints select(ints mask, ints a, ints b) { return _mm256_blendv_epi8(b, a, mask); }

  static floats add(floats a, floats b) { return _mm256_add_ps(a, b); }
  static floats sub(floats a, floats b) { return _mm256_sub_ps(a, b); }
  static floats mul(floats a, floats b) { return _mm256_mul_ps(a, b); }
  static floats div(floats a, floats b) { return _mm256_div_ps(a, b); }
  static floats sqrt(floats a) { return _mm256_sqrt_ps(a); }
  static floats min(floats a, floats b) { return _mm256_min_ps(a, b); }
  static floats max(floats a, floats b) { return _mm256_max_ps(a, b); }
  static floats gt(floats a, floats b) { return _mm256_cmp_ps(a, b, _CMP_GT_OQ); }
  static floats ge(floats a, floats b) { return _mm256_cmp_ps(a, b, _CMP_GE_OQ); }
  static floats and_(floats a, floats b) { return _mm256_and_ps(a, b); }
  static floats andnot(floats a, floats b) { return _mm256_andnot_ps(a, b); }
  static floats select(floats mask, floats a, floats b) { return _mm256_blendv_ps(b, a, mask); }
  static floats to_float(ints a) { return _mm256_cvtepi32_ps(a); }
  static ints truncate(floats a) { return _mm256_cvttps_epi32(a); }
  static ints round(floats a) { return _mm256_cvtps_epi32(a); }  // to nearest, ties to even
  static ints as_ints(floats a) { return _mm256_castps_si256(a); }
  static floats as_floats(ints a) { return _mm256_castsi256_ps(a); }

 private:
  static __m128i load_half(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }
  // The low quarters of both halves: the packed lanes in order.
  static void store_half(void* p, ints packed) {
    _mm_storeu_si128(static_cast<__m128i*>(p), _mm256_castsi256_si128(_mm256_permute4x64_epi64(packed, 0x08)));
  }
};

}  // namespace

constinit const block_set avx2_blocks = simd::blocks<avx2_lanes>();

}  // namespace tessera::phasekit
