// The SSE4.1 blocks of the per-frame kernels.

#include <smmintrin.h>

#include "simd_blocks.h"

namespace tessera::phasekit {
namespace {

struct sse_lanes {
  using ints = __m128i;
  using floats = __m128;
  static constexpr std::size_t width = 4;    // 32-bit lanes
  static constexpr std::size_t width16 = 8;  // 16-bit lanes

  static ints zero() { return _mm_setzero_si128(); }
  static ints set(std::int32_t v) { return _mm_set1_epi32(v); }
  static ints set16(std::int16_t v) { return _mm_set1_epi16(v); }
  static floats set(float v) { return _mm_set1_ps(v); }

  static ints load(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }
  static floats load(const float* p) { return _mm_loadu_ps(p); }
  static void store(void* p, ints v) { _mm_storeu_si128(static_cast<__m128i*>(p), v); }
  static void store(float* p, floats v) { _mm_storeu_ps(p, v); }
  // `width` 16-bit values into 32-bit lanes, and back with saturation.
  static ints load_widen(const std::int16_t* p) { return _mm_cvtepi16_epi32(_mm_loadl_epi64(as_vector(p))); }
  static ints load_widen(const std::uint16_t* p) { return _mm_cvtepu16_epi32(_mm_loadl_epi64(as_vector(p))); }
  static void store_narrow(std::int16_t* p, ints v) { _mm_storel_epi64(as_vector(p), _mm_packs_epi32(v, v)); }
  static void store_narrow(std::uint16_t* p, ints v) { _mm_storel_epi64(as_vector(p), _mm_packus_epi32(v, v)); }
  // The halves of a 16-bit register as 32-bit lanes, and two such joined.
  static ints widen_low(ints v) { return _mm_cvtepi16_epi32(v); }
  static ints widen_high(ints v) { return _mm_cvtepi16_epi32(_mm_srli_si128(v, 8)); }
  static ints widen_low_unsigned(ints v) { return _mm_cvtepu16_epi32(v); }
  static ints widen_high_unsigned(ints v) { return _mm_cvtepu16_epi32(_mm_srli_si128(v, 8)); }
  static ints pack(ints lo, ints hi) { return _mm_packs_epi32(lo, hi); }
  static ints pack_unsigned(ints lo, ints hi) { return _mm_packus_epi32(lo, hi); }

  static ints add16(ints a, ints b) { return _mm_add_epi16(a, b); }
  static ints sub16(ints a, ints b) { return _mm_sub_epi16(a, b); }
  static ints eq16(ints a, ints b) { return _mm_cmpeq_epi16(a, b); }
  static ints sign_extend_12(ints v) { return _mm_srai_epi16(_mm_slli_epi16(v, 4), 4); }
  static ints negative16(ints v) { return _mm_srai_epi16(v, 15); }

  static ints add(ints a, ints b) { return _mm_add_epi32(a, b); }
  static ints sub(ints a, ints b) { return _mm_sub_epi32(a, b); }
  static ints mul(ints a, ints b) { return _mm_mullo_epi32(a, b); }
  static ints min(ints a, ints b) { return _mm_min_epi32(a, b); }
  static ints max(ints a, ints b) { return _mm_max_epi32(a, b); }
  static ints abs(ints a) { return _mm_abs_epi32(a); }
  static ints gt(ints a, ints b) { return _mm_cmpgt_epi32(a, b); }
  static ints eq(ints a, ints b) { return _mm_cmpeq_epi32(a, b); }
  static ints shift_right(ints a, int bits) { return _mm_srl_epi32(a, _mm_cvtsi32_si128(bits)); }
  static ints shift_right15(ints a) { return _mm_srai_epi32(a, 15); }
  // table[index] of every lane, sign-extended; SSE4.1 has no gather.
  static ints gather(const std::int16_t* table, ints index) {
    return _mm_setr_epi32(table[_mm_extract_epi32(index, 0)], table[_mm_extract_epi32(index, 1)],
                          table[_mm_extract_epi32(index, 2)], table[_mm_extract_epi32(index, 3)]);
  }
  static ints and_(ints a, ints b) { return _mm_and_si128(a, b); }
  static ints or_(ints a, ints b) { return _mm_or_si128(a, b); }
  static ints andnot(ints a, ints b) { return _mm_andnot_si128(a, b); }
  static ints select(ints mask, ints a, ints b) { return _mm_blendv_epi8(b, a, mask); }

  static floats add(floats a, floats b) { return _mm_add_ps(a, b); }
  static floats sub(floats a, floats b) { return _mm_sub_ps(a, b); }
  static floats mul(floats a, floats b) { return _mm_mul_ps(a, b); }
  static floats div(floats a, floats b) { return _mm_div_ps(a, b); }
  static floats sqrt(floats a) { return _mm_sqrt_ps(a); }
  static floats min(floats a, floats b) { return _mm_min_ps(a, b); }
  static floats max(floats a, floats b) { return _mm_max_ps(a, b); }
  static floats gt(floats a, floats b) { return _mm_cmpgt_ps(a, b); }
  static floats ge(floats a, floats b) { return _mm_cmpge_ps(a, b); }
  static floats and_(floats a, floats b) { return _mm_and_ps(a, b); }
  static floats andnot(floats a, floats b) { return _mm_andnot_ps(a, b); }
  static floats select(floats mask, floats a, floats b) { return _mm_blendv_ps(b, a, mask); }
  static floats to_float(ints a) { return _mm_cvtepi32_ps(a); }
  static ints truncate(floats a) { return _mm_cvttps_epi32(a); }
  static ints round(floats a) { return _mm_cvtps_epi32(a); }  // to nearest, ties to even
  static ints as_ints(floats a) { return _mm_castps_si128(a); }
  static floats as_floats(ints a) { return _mm_castsi128_ps(a); }

 private:
  static __m128i* as_vector(void* p) { return static_cast<__m128i*>(p); }
  static const __m128i* as_vector(const void* p) { return static_cast<const __m128i*>(p); }
};

}  // namespace

constinit const block_set sse_blocks = simd::blocks<sse_lanes>();

}  // namespace tessera::phasekit
