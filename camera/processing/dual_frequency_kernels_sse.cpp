// The SSE4.1 form of the dual-frequency pixel loops.

#include <smmintrin.h>

#include "processing/dual_frequency_kernels.h"
#include "processing/dual_frequency_simd.h"

namespace tessera {
namespace {

struct sse_lanes {
  using ints = __m128i;
  using floats = __m128;
  static constexpr std::uint64_t width = 4;    // 32-bit lanes
  static constexpr std::uint64_t width16 = 8;  // 16-bit lanes

  static floats set(float v) { return _mm_set1_ps(v); }
  static ints set(std::int32_t v) { return _mm_set1_epi32(v); }
  static ints set16(std::int16_t v) { return _mm_set1_epi16(v); }
  static floats load(const float* p) { return _mm_loadu_ps(p); }
  static ints load_signed(const std::uint16_t* p) {
    return _mm_cvtepi16_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
  }
  static ints load_unsigned(const std::uint16_t* p) {
    return _mm_cvtepu16_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
  }
  // Values 0 to 65535 into four 16-bit values.
  static void store(std::uint16_t* p, ints v) {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_packus_epi32(v, v));
  }
  static ints load16(const std::int16_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
  static ints load16(const std::uint16_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
  static void store16(std::uint16_t* p, ints v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

  static ints add(ints a, ints b) { return _mm_add_epi32(a, b); }
  static ints sub(ints a, ints b) { return _mm_sub_epi32(a, b); }
  static ints mul(ints a, ints b) { return _mm_mullo_epi32(a, b); }
  static ints min(ints a, ints b) { return _mm_min_epi32(a, b); }
  static ints gt(ints a, ints b) { return _mm_cmpgt_epi32(a, b); }
  static ints eq(ints a, ints b) { return _mm_cmpeq_epi32(a, b); }
  static ints and_(ints a, ints b) { return _mm_and_si128(a, b); }
  static ints or_(ints a, ints b) { return _mm_or_si128(a, b); }
  static ints andnot(ints a, ints b) { return _mm_andnot_si128(a, b); }
  static ints select(ints mask, ints a, ints b) { return _mm_blendv_epi8(b, a, mask); }
  static ints eq16(ints a, ints b) { return _mm_cmpeq_epi16(a, b); }
  static ints abs16(ints a) { return _mm_abs_epi16(a); }
  static ints add_saturated16(ints a, ints b) { return _mm_adds_epu16(a, b); }
  static ints min_unsigned16(ints a, ints b) { return _mm_min_epu16(a, b); }

  static floats add(floats a, floats b) { return _mm_add_ps(a, b); }
  static floats sub(floats a, floats b) { return _mm_sub_ps(a, b); }
  static floats mul(floats a, floats b) { return _mm_mul_ps(a, b); }
  static floats div(floats a, floats b) { return _mm_div_ps(a, b); }
  static floats sqrt(floats a) { return _mm_sqrt_ps(a); }
  // a < b ? a : b, and a > b ? a : b: the second operand when unordered.
  static floats min(floats a, floats b) { return _mm_min_ps(a, b); }
  static floats max(floats a, floats b) { return _mm_max_ps(a, b); }
  static floats abs(floats a) { return _mm_andnot_ps(_mm_set1_ps(-0.0f), a); }
  static floats gt(floats a, floats b) { return _mm_cmpgt_ps(a, b); }
  static floats ge(floats a, floats b) { return _mm_cmpge_ps(a, b); }
  static floats lt(floats a, floats b) { return _mm_cmplt_ps(a, b); }
  static floats ne(floats a, floats b) { return _mm_cmpneq_ps(a, b); }
  static floats and_(floats a, floats b) { return _mm_and_ps(a, b); }
  static floats all() { return _mm_castsi128_ps(_mm_set1_epi32(-1)); }
  static floats not_(floats a) { return _mm_xor_ps(a, all()); }
  static floats select(floats mask, floats a, floats b) { return _mm_blendv_ps(b, a, mask); }
  static bool any(floats mask) { return _mm_movemask_ps(mask) != 0; }
  static floats to_float(ints a) { return _mm_cvtepi32_ps(a); }
  static ints truncate(floats a) { return _mm_cvttps_epi32(a); }
  static ints as_ints(floats a) { return _mm_castps_si128(a); }
};

}  // namespace

std::uint64_t dealias_depth_sse(const dealias_setup& setup, const dealias_planes& planes, std::uint64_t count) {
  return dual_frequency_simd::dealias_depth<sse_lanes>(setup, planes, count);
}

std::uint64_t create_raw_confidence_sse(const std::int16_t* i, const std::int16_t* q, std::uint16_t* raw_confidence,
                                        std::uint64_t count, std::uint32_t frequency) {
  return dual_frequency_simd::create_raw_confidence<sse_lanes>(i, q, raw_confidence, count, frequency);
}

}  // namespace tessera
