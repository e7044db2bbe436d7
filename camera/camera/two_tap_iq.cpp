#include "camera/two_tap_iq.h"

#include <bit>
#include <cstring>

#include "camera/two_tap_iq_avx2.h"
#include "camera/two_tap_iq_simd.h"
#include "tq/simd_lanes.h"

namespace tessera {
namespace {

using namespace two_tap_simd;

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
      // One flagged tap among the eight spoils both outputs, so the flags are gathered before
      // masking drops them.
      flags |= a | b;
      taps[plane][0] = static_cast<std::int32_t>(a & tap_bits);
      taps[plane][1] = static_cast<std::int32_t>(b & tap_bits);
    }
    const bool invalid = (flags & invalid_flag) != 0;
    // Taps span 0 to 2047, so the result stays within -4094 to 4094 and cannot equal the 32767
    // marker. Taps 100, 40 in plane 0 and 30, 20 in plane 2 give (100 - 30) - (40 - 20) = 50.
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
  // Stays 0 for the portable form, which then converts every pixel.
  std::uint64_t k = 0;
  if (form == tq::cpu::simd_form::avx2) k = two_taps_to_iq_avx2(planes, i, q, pixels);
  if (form == tq::cpu::simd_form::sse41) k = two_tap_simd::two_taps_to_iq<tq::simd::sse_lanes>(planes, i, q, pixels);
  portable_from(planes, i, q, k, pixels);
}

}  // namespace tessera
