#pragma once

// The SIMD loop of conversion A (I/Q to depth and confidence), written once
// over a lane type of tq/simd_lanes.h (sse_lanes in iq_depth_conversions.cpp,
// avx2_lanes in iq_depth_conversions_avx2.cpp). Each lane does the portable
// pixel's float operations in its order, so every form gives the same bits.
// Nothing here may call a shared inline function: the AVX2 object would
// define it, and the linker might keep that copy for every caller. The loop
// is always inlined into a function that tells a thread checker its ranges
// instead of having each vector access checked (tq/race_annotations.h).

#include <cstdint>

#include "phase_arctangent.h"
#include "tq/race_annotations.h"

namespace tessera::iq_depth_simd {

constexpr float invalid_marker = 32766.0f;
constexpr float saturated_marker = 32767.0f;
constexpr float invalid_depth = 32001.0f;
constexpr float saturated_depth = 32002.0f;

// L::width pixels; depth as 32-bit lanes of its low 16 bits.
template <typename L>
[[gnu::always_inline]] inline typename L::ints iq_lanes_to_depth(typename L::floats i, typename L::floats q,
                                                                 typename L::floats range, float* confidence) {
  using floats = typename L::floats;
  const floats zero = L::set(0.0f);
  const floats ai = L::abs(i);
  const floats aq = L::abs(q);
  const floats marker = L::ge(i, L::set(invalid_marker));
  L::store(confidence, L::andnot(marker, L::add(ai, aq)));
  const floats lo = L::min(ai, aq);
  const floats hi = L::max(ai, aq);
  const floats r = L::and_(L::div(lo, hi), L::gt(hi, zero));
  const floats a = phasekit::unfold_phase_lanes<L>(phasekit::arctangent_of_ratio_lanes<L>(r), L::gt(aq, ai),
                                                   L::lt(i, zero), L::lt(q, zero));
  floats d = L::add(L::div(L::mul(a, range), L::set(phasekit::two_pi)), L::set(0.5f));
  d = L::select(L::gt(d, range), range, d);
  d = L::select(marker, L::set(invalid_depth), d);
  d = L::select(L::eq(i, L::set(saturated_marker)), L::set(saturated_depth), d);
  return L::and_(L::truncate(d), L::set(0xFFFF));
}

// Converts L::width16 pixels a step; answers how many it did.
template <typename L>
[[gnu::always_inline]] inline std::uint64_t iq_to_depth(const float* i, const float* q, std::uint16_t* depth,
                                                        float* confidence, std::uint64_t count,
                                                        float unambiguous_range) {
  const std::uint64_t done = count - count % L::width16;
  tq::race_annotations::reads(i, done * sizeof(float));
  tq::race_annotations::reads(q, done * sizeof(float));
  tq::race_annotations::writes(depth, done * sizeof(std::uint16_t));
  tq::race_annotations::writes(confidence, done * sizeof(float));
  const typename L::floats range = L::set(unambiguous_range);
  std::uint64_t k = 0;
  for (; k + L::width16 <= count; k += L::width16) {
    const std::uint64_t h = k + L::width;
    const typename L::ints low = iq_lanes_to_depth<L>(L::load(i + k), L::load(q + k), range, confidence + k);
    const typename L::ints high = iq_lanes_to_depth<L>(L::load(i + h), L::load(q + h), range, confidence + h);
    L::store(depth + k, L::pack_unsigned(low, high));
  }
  return k;
}

}  // namespace tessera::iq_depth_simd
