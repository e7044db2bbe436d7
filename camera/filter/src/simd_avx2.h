#pragma once

// The eight-lane AVX2 form of the vector operations the filter kernels are
// written in: the names of simd_sse.h, each lane doing exactly the operation
// the SSE form does, so that both forms give the same bits. Included only by
// the AVX2 kernel sources, which alone are compiled with -mavx2 (no FMA);
// whatever they define with shared linkage must carry avx2 in its name.

#include <immintrin.h>

#include <cstdint>

#include "tsfilter.h"

namespace tessera::filter {

struct avx2_lanes {
  using floats = __m256;
  using ints = __m256i;
  static constexpr int lanes = 8;
  static constexpr std::uint8_t form = TSFILTER_FORM_AVX2;

  // Planes are only 16-byte aligned, so every access is an unaligned one.
  static floats load(const float* p) { return _mm256_loadu_ps(p); }
  static floats loadu(const float* p) { return _mm256_loadu_ps(p); }
  static void store(float* p, floats v) { _mm256_storeu_ps(p, v); }
  // Two 16-byte streaming stores, which need no more than 16-byte alignment.
  static void stream(float* p, floats v) {
    _mm_stream_ps(p, _mm256_castps256_ps128(v));
    _mm_stream_ps(p + 4, _mm256_extractf128_ps(v, 1));
  }
  static void store_fence() { _mm_sfence(); }

  static floats set1(float v) { return _mm256_set1_ps(v); }
  static floats zero() { return _mm256_setzero_ps(); }
  static floats add(floats a, floats b) { return _mm256_add_ps(a, b); }
  static floats sub(floats a, floats b) { return _mm256_sub_ps(a, b); }
  static floats mul(floats a, floats b) { return _mm256_mul_ps(a, b); }
  static floats div(floats a, floats b) { return _mm256_div_ps(a, b); }
  static floats min(floats a, floats b) { return _mm256_min_ps(a, b); }
  static floats bit_and(floats a, floats b) { return _mm256_and_ps(a, b); }
  static floats bit_or(floats a, floats b) { return _mm256_or_ps(a, b); }
  static floats and_not(floats a, floats b) { return _mm256_andnot_ps(a, b); }
  static floats ge(floats a, floats b) { return _mm256_cmp_ps(a, b, _CMP_GE_OQ); }
  static floats gt(floats a, floats b) { return _mm256_cmp_ps(a, b, _CMP_GT_OQ); }
  static floats le(floats a, floats b) { return _mm256_cmp_ps(a, b, _CMP_LE_OQ); }
  static floats lt(floats a, floats b) { return _mm256_cmp_ps(a, b, _CMP_LT_OQ); }
  static floats eq(floats a, floats b) { return _mm256_cmp_ps(a, b, _CMP_EQ_OQ); }
  static floats ne(floats a, floats b) { return _mm256_cmp_ps(a, b, _CMP_NEQ_UQ); }
  static floats not_ge(floats a, floats b) { return _mm256_cmp_ps(a, b, _CMP_NGE_UQ); }
  static floats blend(floats a, floats b, floats mask) { return _mm256_blendv_ps(a, b, mask); }
  static floats abs(floats v) { return _mm256_and_ps(v, _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff))); }

  static floats all_lanes() { return _mm256_castsi256_ps(_mm256_set1_epi32(-1)); }
  static floats without_first_lane() { return _mm256_castsi256_ps(_mm256_setr_epi32(0, -1, -1, -1, -1, -1, -1, -1)); }
  static floats without_last_lane() { return _mm256_castsi256_ps(_mm256_setr_epi32(-1, -1, -1, -1, -1, -1, -1, 0)); }
  static floats shifted_in_left(floats v) {
    const floats moved = _mm256_permutevar8x32_ps(v, _mm256_setr_epi32(0, 0, 1, 2, 3, 4, 5, 6));
    return _mm256_blend_ps(moved, _mm256_setzero_ps(), 0x01);
  }
  static floats shifted_in_right(floats v) {
    const floats moved = _mm256_permutevar8x32_ps(v, _mm256_setr_epi32(1, 2, 3, 4, 5, 6, 7, 7));
    return _mm256_blend_ps(moved, _mm256_setzero_ps(), 0x80);
  }
  static floats carry_in(floats before, floats v) {
    const __m256i middle = _mm256_castps_si256(_mm256_permute2f128_ps(before, v, 0x21));
    return _mm256_castsi256_ps(_mm256_alignr_epi8(_mm256_castps_si256(v), middle, 12));
  }

  static ints truncate(floats v) { return _mm256_cvttps_epi32(v); }
  static floats to_floats(ints v) { return _mm256_cvtepi32_ps(v); }
  static ints as_ints(floats v) { return _mm256_castps_si256(v); }
  static floats as_floats(ints v) { return _mm256_castsi256_ps(v); }
  static ints set1(std::int32_t v) { return _mm256_set1_epi32(v); }
  static ints add(ints a, ints b) { return _mm256_add_epi32(a, b); }
  static ints sub(ints a, ints b) { return _mm256_sub_epi32(a, b); }
  static ints min(ints a, ints b) { return _mm256_min_epi32(a, b); }
  static ints max(ints a, ints b) { return _mm256_max_epi32(a, b); }
  static ints gt(ints a, ints b) { return _mm256_cmpgt_epi32(a, b); }
  template <int Bits>
  static ints shift_right(ints v) {
    return _mm256_srai_epi32(v, Bits);
  }
  static floats lookup(const float* table, ints index) { return _mm256_i32gather_ps(table, index, 4); }
};

}  // namespace tessera::filter
