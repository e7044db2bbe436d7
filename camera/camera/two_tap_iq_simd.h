#pragma once

// The SIMD loop of the two-tap I/Q conversion, written once over a lane type
// of tq/simd_lanes.h (sse_lanes in two_tap_iq.cpp, avx2_lanes in
// two_tap_iq_avx2.cpp). Nothing here may call a shared inline function: the
// AVX2 object would define it, and the linker might keep that copy for every
// caller. The loop tells a thread checker its plane ranges once per call
// (tq/race_annotations.h).

#include <cstdint>

#include "tq/race_annotations.h"

namespace tessera::two_tap_simd {

constexpr std::int16_t tap_bits = 0x7FF;
constexpr std::int16_t invalid_flag = 0x800;
constexpr std::int16_t invalid_iq = 32767;
// The 16-bit weights (1, -1) of a tap pair, as one 32-bit lane.
constexpr std::int32_t pair_weights = -65535;

// Converts L::width16 pixels a step, each plane read as two vectors of
// L::width16 / 2 pixels (tap pairs); answers how many pixels it converted.
// A pair's difference is taken in 16-bit lanes (taps are 11 bits, so it
// cannot overflow) and the pixel's value by a multiply-add of the pair with
// (1, -1), exact in 32 bits; every value fits 16 bits again.
template <typename L>
TQ_RANGES_ANNOUNCED std::uint64_t two_taps_to_iq(const std::uint8_t* const planes[4], std::int16_t* i, std::int16_t* q,
                                                 std::uint64_t pixels) {
  using ints = typename L::ints;
  constexpr std::uint64_t pixel_bytes = 4;  // two samples of two bytes
  constexpr std::uint64_t half_bytes = pixel_bytes * L::width16 / 2;
  const std::uint64_t done = pixels - pixels % L::width16;
  tq::race_annotations::reads(planes, 4 * sizeof *planes);
  for (int plane = 0; plane < 4; ++plane) tq::race_annotations::reads(planes[plane], pixel_bytes * done);
  tq::race_annotations::writes(i, done * sizeof *i);
  tq::race_annotations::writes(q, done * sizeof *q);
  const ints tap = L::set16(tap_bits), flag = L::set16(invalid_flag), weights = L::set(pair_weights);
  for (std::uint64_t k = 0; k < done; k += L::width16) {
    ints i_half[2], q_half[2], valid_half[2];
    for (int h = 0; h < 2; ++h) {
      const std::uint64_t offset = pixel_bytes * k + half_bytes * static_cast<std::uint64_t>(h);
      const ints p0 = L::load(planes[0] + offset), p1 = L::load(planes[1] + offset);
      const ints p2 = L::load(planes[2] + offset), p3 = L::load(planes[3] + offset);
      // Per pixel (32-bit lane): all ones when neither sample has the flag.
      valid_half[h] = L::eq(L::and_(L::or_(L::or_(p0, p1), L::or_(p2, p3)), flag), L::zero());
      i_half[h] = L::madd16(L::sub16(L::and_(p0, tap), L::and_(p2, tap)), weights);
      q_half[h] = L::madd16(L::sub16(L::and_(p1, tap), L::and_(p3, tap)), weights);
    }
    const ints valid = L::pack(valid_half[0], valid_half[1]);
    const ints marker = L::set16(invalid_iq);
    L::store(i + k, L::select(valid, L::pack(i_half[0], i_half[1]), marker));
    L::store(q + k, L::select(valid, L::pack(q_half[0], q_half[1]), marker));
  }
  return done;
}

}  // namespace tessera::two_tap_simd
