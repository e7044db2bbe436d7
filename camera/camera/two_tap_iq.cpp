#include "camera/two_tap_iq.h"

#include <smmintrin.h>

#include <bit>
#include <cstring>

#include "camera/two_tap_iq_avx2.h"
#include "camera/two_tap_iq_simd.h"

namespace tessera {
namespace {

using namespace two_tap_simd;

struct sse_lanes {
  using ints = __m128i;
  static constexpr std::uint64_t pixels = 8;

  static ints load(const std::uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
  static void store(std::int16_t* p, ints v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
  static ints or_(ints a, ints b) { return _mm_or_si128(a, b); }
  static ints sub16(ints a, ints b) { return _mm_sub_epi16(a, b); }
  static ints tap(ints v) { return _mm_and_si128(v, _mm_set1_epi16(tap_bits)); }
  // Per pixel (32-bit lane): all ones when neither sample has the flag.
  static ints pair_without_flag(ints flags) {
    return _mm_cmpeq_epi32(_mm_and_si128(flags, _mm_set1_epi16(invalid_flag)), _mm_setzero_si128());
  }
  static ints pair_difference(ints d) { return _mm_madd_epi16(d, _mm_set1_epi32(pair_weights)); }
  static ints pack(ints a, ints b) { return _mm_packs_epi32(a, b); }
  static ints marked(ints v, ints valid) { return _mm_blendv_epi8(_mm_set1_epi16(invalid_iq), v, valid); }
};

// Little-endian 16-bit sample `index` of a plane; one load on a
// little-endian host.
std::uint32_t sample(const std::uint8_t* plane, std::uint64_t index) {
  std::uint16_t value;
  std::memcpy(&value, plane + 2 * index, sizeof value);
  if constexpr (std::endian::native == std::endian::big) value = static_cast<std::uint16_t>(value << 8 | value >> 8);
  return value;
}

void portable_from(const std::uint8_t* const planes[4], std::int16_t* i, std::int16_t* q, std::uint64_t begin,
                   std::uint64_t pixels) {
  for (std::uint64_t k = begin; k < pixels; ++k) {
    std::uint32_t flags = 0;
    std::int32_t taps[4][2];
    for (int plane = 0; plane < 4; ++plane) {
      const std::uint32_t a = sample(planes[plane], 2 * k);
      const std::uint32_t b = sample(planes[plane], 2 * k + 1);
      flags |= a | b;
      taps[plane][0] = static_cast<std::int32_t>(a & tap_bits);
      taps[plane][1] = static_cast<std::int32_t>(b & tap_bits);
    }
    const bool invalid = (flags & invalid_flag) != 0;
    i[k] = invalid ? invalid_iq : static_cast<std::int16_t>((taps[0][0] - taps[2][0]) - (taps[0][1] - taps[2][1]));
    q[k] = invalid ? invalid_iq : static_cast<std::int16_t>((taps[1][0] - taps[3][0]) - (taps[1][1] - taps[3][1]));
  }
}

}  // namespace

tq::cpu::simd_form chosen_two_tap_form() {
  static const tq::cpu::simd_form form = tq::cpu::widest_form();
  return form;
}

void two_taps_to_iq(const std::uint8_t* const planes[4], std::int16_t* i, std::int16_t* q, std::uint64_t pixels,
                    tq::cpu::simd_form form) {
  std::uint64_t k = 0;
  if (form == tq::cpu::simd_form::avx2) k = two_taps_to_iq_avx2(planes, i, q, pixels);
  if (form == tq::cpu::simd_form::sse41) k = two_tap_simd::two_taps_to_iq<sse_lanes>(planes, i, q, pixels);
  portable_from(planes, i, q, k, pixels);
}

}  // namespace tessera
