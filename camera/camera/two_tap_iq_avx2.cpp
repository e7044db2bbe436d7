// The AVX2 form of the two-tap I/Q loop (compiled with -mavx2).

#include "camera/two_tap_iq_avx2.h"

#include <immintrin.h>

#include "camera/two_tap_iq_simd.h"

namespace tessera {
namespace {

using namespace two_tap_simd;

struct avx2_lanes {
  using ints = __m256i;
  static constexpr std::uint64_t pixels = 16;

  static ints load(const std::uint8_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
  static void store(std::int16_t* p, ints v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }
  static ints or_(ints a, ints b) { return _mm256_or_si256(a, b); }
  static ints sub16(ints a, ints b) { return _mm256_sub_epi16(a, b); }
  static ints tap(ints v) { return _mm256_and_si256(v, _mm256_set1_epi16(tap_bits)); }
  // Per pixel (32-bit lane): all ones when neither sample has the flag.
  static ints pair_without_flag(ints flags) {
    return _mm256_cmpeq_epi32(_mm256_and_si256(flags, _mm256_set1_epi16(invalid_flag)), _mm256_setzero_si256());
  }
  static ints pair_difference(ints d) { return _mm256_madd_epi16(d, _mm256_set1_epi32(pair_weights)); }
  // Packing works within 128-bit halves; the permutation puts the pixels
  // back in order.
  static ints pack(ints a, ints b) { return _mm256_permute4x64_epi64(_mm256_packs_epi32(a, b), 0xD8); }
  static ints marked(ints v, ints valid) { return _mm256_blendv_epi8(_mm256_set1_epi16(invalid_iq), v, valid); }
};

}  // namespace

std::uint64_t two_taps_to_iq_avx2(const std::uint8_t* const planes[4], std::int16_t* i, std::int16_t* q,
                                  std::uint64_t pixels) {
  return two_tap_simd::two_taps_to_iq<avx2_lanes>(planes, i, q, pixels);
}

}  // namespace tessera
