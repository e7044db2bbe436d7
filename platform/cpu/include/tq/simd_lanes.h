#pragma once

// The lane operations every SIMD kernel is written in: sse_lanes (SSE4.1,
// four 32-bit or eight 16-bit lanes) and, in sources compiled with -mavx2,
// avx2_lanes (eight or sixteen), with the same names and each lane doing
// exactly the operation of its SSE twin, so that a kernel written once over
// a lane type gives the same bits in both forms. Kernels add their own
// operations by deriving from these.
//
// Conventions: `select(mask, a, b)` is mask ? a : b; float compares are
// ordered (false on NaN) but `ne` and `not_ge`, which are true on NaN as
// C++'s != and !(a >= b) are; float min / max give the second operand when
// either is NaN; loads and stores are unaligned.
//
// Both live in an unnamed namespace: every source gets its own copy, so the
// linker can never let a function compiled for AVX2 stand in for the SSE
// one.

#include <cstddef>
#include <cstdint>

#ifdef __AVX2__
#include <immintrin.h>
#else
#include <smmintrin.h>
#endif

// A lane operation is inlined wherever it is used, as the intrinsic it wraps
// is: even into a function a sanitizer leaves out (tq/race_annotations.h),
// which would otherwise call it as an instrumented function of its own.
#define TQ_LANE_OP [[gnu::always_inline]] static

namespace tq::simd {
namespace {

struct sse_lanes {
  using ints = __m128i;
  using floats = __m128;
  static constexpr std::size_t width = 4;    // 32-bit lanes
  static constexpr std::size_t width16 = 8;  // 16-bit lanes

  TQ_LANE_OP ints zero() { return _mm_setzero_si128(); }
  TQ_LANE_OP ints set(std::int32_t v) { return _mm_set1_epi32(v); }
  TQ_LANE_OP ints set16(std::int16_t v) { return _mm_set1_epi16(v); }
  TQ_LANE_OP floats set(float v) { return _mm_set1_ps(v); }
  TQ_LANE_OP floats all() { return _mm_castsi128_ps(_mm_set1_epi32(-1)); }

  TQ_LANE_OP ints load(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }
  TQ_LANE_OP floats load(const float* p) { return _mm_loadu_ps(p); }
  TQ_LANE_OP void store(void* p, ints v) { _mm_storeu_si128(static_cast<__m128i*>(p), v); }
  TQ_LANE_OP void store(float* p, floats v) { _mm_storeu_ps(p, v); }
  // `width` 16-bit values into 32-bit lanes, and back with saturation.
  TQ_LANE_OP ints load_widen(const std::int16_t* p) { return _mm_cvtepi16_epi32(_mm_loadl_epi64(as_vector(p))); }
  TQ_LANE_OP ints load_widen(const std::uint16_t* p) { return _mm_cvtepu16_epi32(_mm_loadl_epi64(as_vector(p))); }
  TQ_LANE_OP void store_narrow(std::int16_t* p, ints v) { _mm_storel_epi64(as_vector(p), _mm_packs_epi32(v, v)); }
  TQ_LANE_OP void store_narrow(std::uint16_t* p, ints v) { _mm_storel_epi64(as_vector(p), _mm_packus_epi32(v, v)); }
  // The halves of a 16-bit register as 32-bit lanes, and two such joined
  // with saturation.
  TQ_LANE_OP ints widen_low(ints v) { return _mm_cvtepi16_epi32(v); }
  TQ_LANE_OP ints widen_high(ints v) { return _mm_cvtepi16_epi32(_mm_srli_si128(v, 8)); }
  TQ_LANE_OP ints widen_low_unsigned(ints v) { return _mm_cvtepu16_epi32(v); }
  TQ_LANE_OP ints widen_high_unsigned(ints v) { return _mm_cvtepu16_epi32(_mm_srli_si128(v, 8)); }
  TQ_LANE_OP ints pack(ints lo, ints hi) { return _mm_packs_epi32(lo, hi); }
  TQ_LANE_OP ints pack_unsigned(ints lo, ints hi) { return _mm_packus_epi32(lo, hi); }

  TQ_LANE_OP ints add16(ints a, ints b) { return _mm_add_epi16(a, b); }
  TQ_LANE_OP ints sub16(ints a, ints b) { return _mm_sub_epi16(a, b); }
  TQ_LANE_OP ints eq16(ints a, ints b) { return _mm_cmpeq_epi16(a, b); }
  TQ_LANE_OP ints abs16(ints a) { return _mm_abs_epi16(a); }
  TQ_LANE_OP ints add_saturated16(ints a, ints b) { return _mm_adds_epu16(a, b); }
  TQ_LANE_OP ints min_unsigned16(ints a, ints b) { return _mm_min_epu16(a, b); }
  TQ_LANE_OP ints negative16(ints v) { return _mm_srai_epi16(v, 15); }
  // The low Bits of each 16-bit lane as a signed number.
  template <int Bits>
  TQ_LANE_OP ints sign_extend16(ints v) {
    return _mm_srai_epi16(_mm_slli_epi16(v, 16 - Bits), 16 - Bits);
  }
  // The products of 16-bit lanes, added in pairs into 32-bit lanes.
  TQ_LANE_OP ints madd16(ints a, ints b) { return _mm_madd_epi16(a, b); }

  TQ_LANE_OP ints add(ints a, ints b) { return _mm_add_epi32(a, b); }
  TQ_LANE_OP ints sub(ints a, ints b) { return _mm_sub_epi32(a, b); }
  TQ_LANE_OP ints mul(ints a, ints b) { return _mm_mullo_epi32(a, b); }
  TQ_LANE_OP ints min(ints a, ints b) { return _mm_min_epi32(a, b); }
  TQ_LANE_OP ints max(ints a, ints b) { return _mm_max_epi32(a, b); }
  TQ_LANE_OP ints abs(ints a) { return _mm_abs_epi32(a); }
  TQ_LANE_OP ints gt(ints a, ints b) { return _mm_cmpgt_epi32(a, b); }
  TQ_LANE_OP ints eq(ints a, ints b) { return _mm_cmpeq_epi32(a, b); }
  // Logical, by a count known at run time; and arithmetic, by a constant.
  TQ_LANE_OP ints shift_right(ints a, int bits) { return _mm_srl_epi32(a, _mm_cvtsi32_si128(bits)); }
  template <int Bits>
  TQ_LANE_OP ints shift_right_signed(ints a) {
    return _mm_srai_epi32(a, Bits);
  }
  TQ_LANE_OP ints and_(ints a, ints b) { return _mm_and_si128(a, b); }
  TQ_LANE_OP ints or_(ints a, ints b) { return _mm_or_si128(a, b); }
  // ~a & b
  TQ_LANE_OP ints andnot(ints a, ints b) { return _mm_andnot_si128(a, b); }
  TQ_LANE_OP ints select(ints mask, ints a, ints b) { return _mm_blendv_epi8(b, a, mask); }

  TQ_LANE_OP floats add(floats a, floats b) { return _mm_add_ps(a, b); }
  TQ_LANE_OP floats sub(floats a, floats b) { return _mm_sub_ps(a, b); }
  TQ_LANE_OP floats mul(floats a, floats b) { return _mm_mul_ps(a, b); }
  TQ_LANE_OP floats div(floats a, floats b) { return _mm_div_ps(a, b); }
  TQ_LANE_OP floats sqrt(floats a) { return _mm_sqrt_ps(a); }
  TQ_LANE_OP floats min(floats a, floats b) { return _mm_min_ps(a, b); }
  TQ_LANE_OP floats max(floats a, floats b) { return _mm_max_ps(a, b); }
  // |a| by clearing the sign bit.
  TQ_LANE_OP floats abs(floats a) { return _mm_andnot_ps(_mm_set1_ps(-0.0f), a); }
  TQ_LANE_OP floats gt(floats a, floats b) { return _mm_cmpgt_ps(a, b); }
  TQ_LANE_OP floats ge(floats a, floats b) { return _mm_cmpge_ps(a, b); }
  TQ_LANE_OP floats lt(floats a, floats b) { return _mm_cmplt_ps(a, b); }
  TQ_LANE_OP floats le(floats a, floats b) { return _mm_cmple_ps(a, b); }
  TQ_LANE_OP floats eq(floats a, floats b) { return _mm_cmpeq_ps(a, b); }
  TQ_LANE_OP floats ne(floats a, floats b) { return _mm_cmpneq_ps(a, b); }
  TQ_LANE_OP floats not_ge(floats a, floats b) { return _mm_cmpnge_ps(a, b); }
  TQ_LANE_OP floats and_(floats a, floats b) { return _mm_and_ps(a, b); }
  TQ_LANE_OP floats or_(floats a, floats b) { return _mm_or_ps(a, b); }
  TQ_LANE_OP floats andnot(floats a, floats b) { return _mm_andnot_ps(a, b); }
  TQ_LANE_OP floats not_(floats a) { return _mm_xor_ps(a, all()); }
  TQ_LANE_OP floats select(floats mask, floats a, floats b) { return _mm_blendv_ps(b, a, mask); }
  TQ_LANE_OP bool any(floats mask) { return _mm_movemask_ps(mask) != 0; }

  TQ_LANE_OP floats to_float(ints a) { return _mm_cvtepi32_ps(a); }
  TQ_LANE_OP ints truncate(floats a) { return _mm_cvttps_epi32(a); }
  TQ_LANE_OP ints round(floats a) { return _mm_cvtps_epi32(a); }  // to nearest, ties to even
  TQ_LANE_OP ints as_ints(floats a) { return _mm_castps_si128(a); }
  TQ_LANE_OP floats as_floats(ints a) { return _mm_castsi128_ps(a); }
  // table[index] per lane (16-bit entries sign-extended); SSE4.1 has no
  // gather.
  TQ_LANE_OP floats lookup(const float* table, ints index) {
    return _mm_setr_ps(table[_mm_extract_epi32(index, 0)], table[_mm_extract_epi32(index, 1)],
                       table[_mm_extract_epi32(index, 2)], table[_mm_extract_epi32(index, 3)]);
  }
  TQ_LANE_OP ints lookup(const std::int16_t* table, ints index) {
    return _mm_setr_epi32(table[_mm_extract_epi32(index, 0)], table[_mm_extract_epi32(index, 1)],
                          table[_mm_extract_epi32(index, 2)], table[_mm_extract_epi32(index, 3)]);
  }

 private:
  TQ_LANE_OP __m128i* as_vector(void* p) { return static_cast<__m128i*>(p); }
  TQ_LANE_OP const __m128i* as_vector(const void* p) { return static_cast<const __m128i*>(p); }
};

#ifdef __AVX2__

struct avx2_lanes {
  using ints = __m256i;
  using floats = __m256;
  static constexpr std::size_t width = 8;     // 32-bit lanes
  static constexpr std::size_t width16 = 16;  // 16-bit lanes

  TQ_LANE_OP ints zero() { return _mm256_setzero_si256(); }
  TQ_LANE_OP ints set(std::int32_t v) { return _mm256_set1_epi32(v); }
  TQ_LANE_OP ints set16(std::int16_t v) { return _mm256_set1_epi16(v); }
  TQ_LANE_OP floats set(float v) { return _mm256_set1_ps(v); }
  TQ_LANE_OP floats all() { return _mm256_castsi256_ps(_mm256_set1_epi32(-1)); }

  TQ_LANE_OP ints load(const void* p) { return _mm256_loadu_si256(static_cast<const __m256i*>(p)); }
  TQ_LANE_OP floats load(const float* p) { return _mm256_loadu_ps(p); }
  TQ_LANE_OP void store(void* p, ints v) { _mm256_storeu_si256(static_cast<__m256i*>(p), v); }
  TQ_LANE_OP void store(float* p, floats v) { _mm256_storeu_ps(p, v); }
  // Packing works within 128-bit halves; the permutations join the halves'
  // packed quarters.
  TQ_LANE_OP ints load_widen(const std::int16_t* p) { return _mm256_cvtepi16_epi32(load_half(p)); }
  TQ_LANE_OP ints load_widen(const std::uint16_t* p) { return _mm256_cvtepu16_epi32(load_half(p)); }
  TQ_LANE_OP void store_narrow(std::int16_t* p, ints v) { store_half(p, _mm256_packs_epi32(v, v)); }
  TQ_LANE_OP void store_narrow(std::uint16_t* p, ints v) { store_half(p, _mm256_packus_epi32(v, v)); }
  TQ_LANE_OP ints widen_low(ints v) { return _mm256_cvtepi16_epi32(_mm256_castsi256_si128(v)); }
  TQ_LANE_OP ints widen_high(ints v) { return _mm256_cvtepi16_epi32(_mm256_extracti128_si256(v, 1)); }
  TQ_LANE_OP ints widen_low_unsigned(ints v) { return _mm256_cvtepu16_epi32(_mm256_castsi256_si128(v)); }
  TQ_LANE_OP ints widen_high_unsigned(ints v) { return _mm256_cvtepu16_epi32(_mm256_extracti128_si256(v, 1)); }
  TQ_LANE_OP ints pack(ints lo, ints hi) { return _mm256_permute4x64_epi64(_mm256_packs_epi32(lo, hi), 0xD8); }
  TQ_LANE_OP ints pack_unsigned(ints lo, ints hi) {
    return _mm256_permute4x64_epi64(_mm256_packus_epi32(lo, hi), 0xD8);
  }

  TQ_LANE_OP ints add16(ints a, ints b) { return _mm256_add_epi16(a, b); }
  TQ_LANE_OP ints sub16(ints a, ints b) { return _mm256_sub_epi16(a, b); }
  TQ_LANE_OP ints eq16(ints a, ints b) { return _mm256_cmpeq_epi16(a, b); }
  TQ_LANE_OP ints abs16(ints a) { return _mm256_abs_epi16(a); }
  TQ_LANE_OP ints add_saturated16(ints a, ints b) { return _mm256_adds_epu16(a, b); }
  TQ_LANE_OP ints min_unsigned16(ints a, ints b) { return _mm256_min_epu16(a, b); }
  TQ_LANE_OP ints negative16(ints v) { return _mm256_srai_epi16(v, 15); }
  template <int Bits>
  TQ_LANE_OP ints sign_extend16(ints v) {
    return _mm256_srai_epi16(_mm256_slli_epi16(v, 16 - Bits), 16 - Bits);
  }
  TQ_LANE_OP ints madd16(ints a, ints b) { return _mm256_madd_epi16(a, b); }

  TQ_LANE_OP ints add(ints a, ints b) { return _mm256_add_epi32(a, b); }
  TQ_LANE_OP ints sub(ints a, ints b) { return _mm256_sub_epi32(a, b); }
  TQ_LANE_OP ints mul(ints a, ints b) { return _mm256_mullo_epi32(a, b); }
  TQ_LANE_OP ints min(ints a, ints b) { return _mm256_min_epi32(a, b); }
  TQ_LANE_OP ints max(ints a, ints b) { return _mm256_max_epi32(a, b); }
  TQ_LANE_OP ints abs(ints a) { return _mm256_abs_epi32(a); }
  TQ_LANE_OP ints gt(ints a, ints b) { return _mm256_cmpgt_epi32(a, b); }
  TQ_LANE_OP ints eq(ints a, ints b) { return _mm256_cmpeq_epi32(a, b); }
  TQ_LANE_OP ints shift_right(ints a, int bits) { return _mm256_srl_epi32(a, _mm_cvtsi32_si128(bits)); }
  template <int Bits>
  TQ_LANE_OP ints shift_right_signed(ints a) {
    return _mm256_srai_epi32(a, Bits);
  }
  TQ_LANE_OP ints and_(ints a, ints b) { return _mm256_and_si256(a, b); }
  TQ_LANE_OP ints or_(ints a, ints b) { return _mm256_or_si256(a, b); }
  TQ_LANE_OP ints andnot(ints a, ints b) { return _mm256_andnot_si256(a, b); }
  TQ_LANE_OP ints select(ints mask, ints a, ints b) { return _mm256_blendv_epi8(b, a, mask); }

  TQ_LANE_OP floats add(floats a, floats b) { return _mm256_add_ps(a, b); }
  TQ_LANE_OP floats sub(floats a, floats b) { return _mm256_sub_ps(a, b); }
  TQ_LANE_OP floats mul(floats a, floats b) { return _mm256_mul_ps(a, b); }
  TQ_LANE_OP floats div(floats a, floats b) { return _mm256_div_ps(a, b); }
  TQ_LANE_OP floats sqrt(floats a) { return _mm256_sqrt_ps(a); }
  TQ_LANE_OP floats min(floats a, floats b) { return _mm256_min_ps(a, b); }
  TQ_LANE_OP floats max(floats a, floats b) { return _mm256_max_ps(a, b); }
  TQ_LANE_OP floats abs(floats a) { return _mm256_andnot_ps(_mm256_set1_ps(-0.0f), a); }
  TQ_LANE_OP floats gt(floats a, floats b) { return _mm256_cmp_ps(a, b, _CMP_GT_OQ); }
  TQ_LANE_OP floats ge(floats a, floats b) { return _mm256_cmp_ps(a, b, _CMP_GE_OQ); }
  TQ_LANE_OP floats lt(floats a, floats b) { return _mm256_cmp_ps(a, b, _CMP_LT_OQ); }
  TQ_LANE_OP floats le(floats a, floats b) { return _mm256_cmp_ps(a, b, _CMP_LE_OQ); }
  TQ_LANE_OP floats eq(floats a, floats b) { return _mm256_cmp_ps(a, b, _CMP_EQ_OQ); }
  TQ_LANE_OP floats ne(floats a, floats b) { return _mm256_cmp_ps(a, b, _CMP_NEQ_UQ); }
  TQ_LANE_OP floats not_ge(floats a, floats b) { return _mm256_cmp_ps(a, b, _CMP_NGE_UQ); }
  TQ_LANE_OP floats and_(floats a, floats b) { return _mm256_and_ps(a, b); }
  TQ_LANE_OP floats or_(floats a, floats b) { return _mm256_or_ps(a, b); }
  TQ_LANE_OP floats andnot(floats a, floats b) { return _mm256_andnot_ps(a, b); }
  TQ_LANE_OP floats not_(floats a) { return _mm256_xor_ps(a, all()); }
  TQ_LANE_OP floats select(floats mask, floats a, floats b) { return _mm256_blendv_ps(b, a, mask); }
  TQ_LANE_OP bool any(floats mask) { return _mm256_movemask_ps(mask) != 0; }

  TQ_LANE_OP floats to_float(ints a) { return _mm256_cvtepi32_ps(a); }
  TQ_LANE_OP ints truncate(floats a) { return _mm256_cvttps_epi32(a); }
  TQ_LANE_OP ints round(floats a) { return _mm256_cvtps_epi32(a); }
  TQ_LANE_OP ints as_ints(floats a) { return _mm256_castps_si256(a); }
  TQ_LANE_OP floats as_floats(ints a) { return _mm256_castsi256_ps(a); }
  // Eight loads beat the gather instruction, which is slow on some
  // processors.
  TQ_LANE_OP floats lookup(const float* table, ints index) {
    alignas(32) std::int32_t at[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(at), index);
    return _mm256_setr_ps(table[at[0]], table[at[1]], table[at[2]], table[at[3]], table[at[4]], table[at[5]],
                          table[at[6]], table[at[7]]);
  }
  TQ_LANE_OP ints lookup(const std::int16_t* table, ints index) {
    alignas(32) std::int32_t at[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(at), index);
    return _mm256_setr_epi32(table[at[0]], table[at[1]], table[at[2]], table[at[3]], table[at[4]], table[at[5]],
                             table[at[6]], table[at[7]]);
  }

 private:
  TQ_LANE_OP __m128i load_half(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }
  // The low quarters of both halves: the packed lanes in order.
  TQ_LANE_OP void store_half(void* p, ints packed) {
    _mm_storeu_si128(static_cast<__m128i*>(p), _mm256_castsi256_si128(_mm256_permute4x64_epi64(packed, 0x08)));
  }
};

#endif

}  // namespace
}  // namespace tq::simd
