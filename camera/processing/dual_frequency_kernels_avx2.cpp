// The AVX2 form of the dual-frequency pixel loops (compiled with -mavx2).

#include <immintrin.h>

#include "processing/dual_frequency_kernels.h"
#include "processing/dual_frequency_simd.h"

namespace tessera {
namespace {

struct avx2_lanes {
  using ints = __m256i;
  using floats = __m256;
  static constexpr std::uint64_t width = 8;     // 32-bit lanes
  static constexpr std::uint64_t width16 = 16;  // 16-bit lanes

  static floats set(float v) { return _mm256_set1_ps(v); }
  static ints set(std::int32_t v) { return _mm256_set1_epi32(v); }
  static ints set16(std::int16_t v) { return _mm256_set1_epi16(v); }
  static floats load(const float* p) { return _mm256_loadu_ps(p); }
  static ints load_signed(const std::uint16_t* p) {
    return _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
  }
  static ints load_unsigned(const std::uint16_t* p) {
    return _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
  }
  // Values 0 to 65535 into eight 16-bit values: packing works within
  // 128-bit halves, the permutation joins the halves' packed quarters.
  static void store(std::uint16_t* p, ints v) {
    const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi32(v, v), 0x08);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm256_castsi256_si128(packed));
  }
  static ints load16(const std::int16_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
  static ints load16(const std::uint16_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
  static void store16(std::uint16_t* p, ints v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }

  static ints add(ints a, ints b) { return _mm256_add_epi32(a, b); }
  static ints sub(ints a, ints b) { return _mm256_sub_epi32(a, b); }
  static ints mul(ints a, ints b) { return _mm256_mullo_epi32(a, b); }
  static ints min(ints a, ints b) { return _mm256_min_epi32(a, b); }
  static ints gt(ints a, ints b) { return _mm256_cmpgt_epi32(a, b); }
  static ints eq(ints a, ints b) { return _mm256_cmpeq_epi32(a, b); }
  static ints and_(ints a, ints b) { return _mm256_and_si256(a, b); }
  static ints or_(ints a, ints b) { return _mm256_or_si256(a, b); }
  static ints andnot(ints a, ints b) { return _mm256_andnot_si256(a, b); }
  static ints select(ints mask, ints a, ints b) { return _mm256_blendv_epi8(b, a, mask); }
  static ints eq16(ints a, ints b) { return _mm256_cmpeq_epi16(a, b); }
  static ints abs16(ints a) { return _mm256_abs_epi16(a); }
  static ints add_saturated16(ints a, ints b) { return _mm256_adds_epu16(a, b); }
  static ints min_unsigned16(ints a, ints b) { return _mm256_min_epu16(a, b); }

  static floats add(floats a, floats b) { return _mm256_add_ps(a, b); }
  static floats sub(floats a, floats b) { return _mm256_sub_ps(a, b); }
  static floats mul(floats a, floats b) { return _mm256_mul_ps(a, b); }
  static floats div(floats a, floats b) { return _mm256_div_ps(a, b); }
  static floats sqrt(floats a) { return _mm256_sqrt_ps(a); }
  // a < b ? a : b, and a > b ? a : b: the second operand when unordered.
  static floats min(floats a, floats b) { return _mm256_min_ps(a, b); }
  static floats max(floats a, floats b) { return _mm256_max_ps(a, b); }
  static floats abs(floats a) { return _mm256_andnot_ps(_mm256_set1_ps(-0.0f), a); }
  // Ordered compares (false on NaN) as the SSE ones, and an unordered
  // not-equal (true on NaN) as C++'s !=.
  static floats gt(floats a, floats b) { return _mm256_cmp_ps(a, b, _CMP_GT_OQ); }
  static floats ge(floats a, floats b) { return _mm256_cmp_ps(a, b, _CMP_GE_OQ); }
  static floats lt(floats a, floats b) { return _mm256_cmp_ps(a, b, _CMP_LT_OQ); }
  static floats ne(floats a, floats b) { return _mm256_cmp_ps(a, b, _CMP_NEQ_UQ); }
  static floats and_(floats a, floats b) { return _mm256_and_ps(a, b); }
  static floats all() { return _mm256_castsi256_ps(_mm256_set1_epi32(-1)); }
  static floats not_(floats a) { return _mm256_xor_ps(a, all()); }
  static floats select(floats mask, floats a, floats b) { return _mm256_blendv_ps(b, a, mask); }
  static bool any(floats mask) { return _mm256_movemask_ps(mask) != 0; }
  static floats to_float(ints a) { return _mm256_cvtepi32_ps(a); }
  static ints truncate(floats a) { return _mm256_cvttps_epi32(a); }
  static ints as_ints(floats a) { return _mm256_castps_si256(a); }
};

}  // namespace

std::uint64_t dealias_depth_avx2(const dealias_setup& setup, const dealias_planes& planes, std::uint64_t count) {
  return dual_frequency_simd::dealias_depth<avx2_lanes>(setup, planes, count);
}

std::uint64_t create_raw_confidence_avx2(const std::int16_t* i, const std::int16_t* q, std::uint16_t* raw_confidence,
                                         std::uint64_t count, std::uint32_t frequency) {
  return dual_frequency_simd::create_raw_confidence<avx2_lanes>(i, q, raw_confidence, count, frequency);
}

}  // namespace tessera
