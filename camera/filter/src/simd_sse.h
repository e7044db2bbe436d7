#pragma once

// The four-lane SSE4.1 form of the vector operations the filter kernels are
// written in (simd_avx2.h is the eight-lane form with the same names and the
// same per-lane operations). Included only by the SSE kernel sources.

#include <smmintrin.h>

#include <cstdint>

#include "tsfilter.h"

namespace tessera::filter {

struct sse_lanes {
  using floats = __m128;
  using ints = __m128i;
  static constexpr int lanes = 4;
  static constexpr std::uint8_t form = TSFILTER_FORM_SSE;

  // Planes are 16-byte aligned and rows hold whole vectors, so loads at a
  // vector's own position are aligned.
  static floats load(const float* p) { return _mm_load_ps(p); }
  static floats loadu(const float* p) { return _mm_loadu_ps(p); }
  static void store(float* p, floats v) { _mm_store_ps(p, v); }
  // A store that bypasses the caches; 16-byte aligned.
  static void stream(float* p, floats v) { _mm_stream_ps(p, v); }
  static void store_fence() { _mm_sfence(); }

  static floats set1(float v) { return _mm_set1_ps(v); }
  static floats zero() { return _mm_setzero_ps(); }
  static floats add(floats a, floats b) { return _mm_add_ps(a, b); }
  static floats sub(floats a, floats b) { return _mm_sub_ps(a, b); }
  static floats mul(floats a, floats b) { return _mm_mul_ps(a, b); }
  static floats div(floats a, floats b) { return _mm_div_ps(a, b); }
  static floats min(floats a, floats b) { return _mm_min_ps(a, b); }
  static floats bit_and(floats a, floats b) { return _mm_and_ps(a, b); }
  static floats bit_or(floats a, floats b) { return _mm_or_ps(a, b); }
  // ~a & b
  static floats and_not(floats a, floats b) { return _mm_andnot_ps(a, b); }
  static floats ge(floats a, floats b) { return _mm_cmpge_ps(a, b); }
  static floats gt(floats a, floats b) { return _mm_cmpgt_ps(a, b); }
  static floats le(floats a, floats b) { return _mm_cmple_ps(a, b); }
  static floats lt(floats a, floats b) { return _mm_cmplt_ps(a, b); }
  static floats eq(floats a, floats b) { return _mm_cmpeq_ps(a, b); }
  static floats ne(floats a, floats b) { return _mm_cmpneq_ps(a, b); }
  // !(a >= b): true where a < b or either is NaN.
  static floats not_ge(floats a, floats b) { return _mm_cmpnge_ps(a, b); }
  // mask ? b : a, lane by lane.
  static floats blend(floats a, floats b, floats mask) { return _mm_blendv_ps(a, b, mask); }
  // |v| by clearing the sign bit.
  static floats abs(floats v) { return _mm_and_ps(v, _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff))); }

  static floats all_lanes() { return _mm_castsi128_ps(_mm_set1_epi32(-1)); }
  // Every lane but the first (whose left neighbour lies outside the row).
  static floats without_first_lane() { return _mm_castsi128_ps(_mm_setr_epi32(0, -1, -1, -1)); }
  // Every lane but the last (whose right neighbour lies outside the row).
  static floats without_last_lane() { return _mm_castsi128_ps(_mm_setr_epi32(-1, -1, -1, 0)); }
  // (0, v0, v1, v2): the left neighbours without loading before the vector.
  static floats shifted_in_left(floats v) { return _mm_castsi128_ps(_mm_slli_si128(_mm_castps_si128(v), 4)); }
  // (v1, v2, v3, 0): the right neighbours without loading past the vector.
  static floats shifted_in_right(floats v) { return _mm_castsi128_ps(_mm_srli_si128(_mm_castps_si128(v), 4)); }
  // (before3, v0, v1, v2): v moved one lane up, the last lane of the vector
  // before it entering.
  static floats carry_in(floats before, floats v) {
    return _mm_castsi128_ps(_mm_alignr_epi8(_mm_castps_si128(v), _mm_castps_si128(before), 12));
  }

  static ints truncate(floats v) { return _mm_cvttps_epi32(v); }
  static floats to_floats(ints v) { return _mm_cvtepi32_ps(v); }
  static ints as_ints(floats v) { return _mm_castps_si128(v); }
  static floats as_floats(ints v) { return _mm_castsi128_ps(v); }
  static ints set1(std::int32_t v) { return _mm_set1_epi32(v); }
  static ints add(ints a, ints b) { return _mm_add_epi32(a, b); }
  static ints sub(ints a, ints b) { return _mm_sub_epi32(a, b); }
  static ints min(ints a, ints b) { return _mm_min_epi32(a, b); }
  static ints max(ints a, ints b) { return _mm_max_epi32(a, b); }
  static ints gt(ints a, ints b) { return _mm_cmpgt_epi32(a, b); }
  template <int Bits>
  static ints shift_right(ints v) {
    return _mm_srai_epi32(v, Bits);
  }
  // table[index] per lane.
  static floats lookup(const float* table, ints index) {
    return _mm_setr_ps(table[_mm_extract_epi32(index, 0)], table[_mm_extract_epi32(index, 1)],
                       table[_mm_extract_epi32(index, 2)], table[_mm_extract_epi32(index, 3)]);
  }
};

}  // namespace tessera::filter
