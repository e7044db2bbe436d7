#pragma once

// The SIMD loops of pc_to_iq and depth_to_phase (processing_steps.h),
// written once over a lane type of tq/simd_lanes.h (sse_lanes in
// processing_steps.cpp, avx2_lanes in phase_to_iq_avx2.cpp). Each lane makes
// the portable loop's one product, so both give the same bits. Nothing here may call a shared inline function:
// the AVX2 object would define it, and the linker might keep that copy for
// every caller. The loops tell a thread checker their plane ranges once per
// call (tq/race_annotations.h).

#include <cstdint>

#include "tq/race_annotations.h"

namespace tessera::phase_to_iq_simd {

constexpr std::int32_t first_code = 0x8000;
constexpr std::int32_t invalid_phase = 32769;
constexpr std::int32_t saturated_phase = 32770;
constexpr std::int32_t invalid_depth = 32001;

namespace {

template <typename L>
struct directions {
  typename L::floats cosine, sine;
};

// The table entries of a vector's phases. A thread checker checks them entry
// by entry, out of line: they lie anywhere in tables of 32768 entries, more
// than a band of a pool's pass has pixels, so announcing whole tables could
// cost more than it saves.
template <typename L>
#ifdef TQ_THREAD_SANITIZER
[[gnu::noinline]]
#else
[[gnu::always_inline]] inline
#endif
directions<L> looked_up(const float* cosine, const float* sine, typename L::ints entry) {
  return {L::lookup(cosine, entry), L::lookup(sine, entry)};
}

}  // namespace

// Converts L::width pixels a step; answers how many it did.
template <typename L>
TQ_RANGES_ANNOUNCED std::uint64_t pc_to_iq(const std::uint16_t* phase, const std::uint16_t* confidence, float* i,
                                           float* q, const float* cosine, const float* sine, std::uint64_t count) {
  using floats = typename L::floats;
  using ints = typename L::ints;
  const std::uint64_t done = count - count % L::width;
  tq::race_annotations::reads(phase, done * sizeof *phase);
  tq::race_annotations::reads(confidence, done * sizeof *confidence);
  tq::race_annotations::writes(i, done * sizeof *i);
  tq::race_annotations::writes(q, done * sizeof *q);
  const floats invalid = L::set(32766.0f), saturated = L::set(32767.0f);
  for (std::uint64_t k = 0; k < done; k += L::width) {
    const ints p = L::load_widen(phase + k);
    const ints coded = L::gt(p, L::set(first_code - 1));
    // A coded lane reads entry 0, which its code then replaces.
    const directions<L> direction = looked_up<L>(cosine, sine, L::andnot(coded, p));
    const floats code = L::select(L::as_floats(L::eq(p, L::set(saturated_phase))), saturated, invalid);
    const floats c = L::to_float(L::load_widen(reinterpret_cast<const std::int16_t*>(confidence + k)));
    L::store(i + k, L::select(L::as_floats(coded), code, L::mul(c, direction.cosine)));
    L::store(q + k, L::select(L::as_floats(coded), code, L::mul(c, direction.sine)));
  }
  return done;
}

// Depth (read as signed) into phase at `scale` phase steps per millimetre,
// L::width pixels a step; answers how many it did.
template <typename L>
TQ_RANGES_ANNOUNCED std::uint64_t depth_to_phase(const std::uint16_t* depth, std::uint16_t* phase, std::uint64_t count,
                                                 float scale) {
  using floats = typename L::floats;
  using ints = typename L::ints;
  const std::uint64_t done = count - count % L::width;
  tq::race_annotations::reads(depth, done * sizeof *depth);
  tq::race_annotations::writes(phase, done * sizeof *phase);
  const floats steps_per_mm = L::set(scale), half = L::set(0.5f), zero = L::set(0.0f), last = L::set(32767.0f);
  for (std::uint64_t k = 0; k < done; k += L::width) {
    const ints d = L::load_widen(reinterpret_cast<const std::int16_t*>(depth + k));
    // Clamped before truncation, which then gives what the portable
    // truncate-then-clamp gives; max(NaN, 0) is 0 as the portable cast of
    // NaN.
    const floats value = L::min(L::max(L::add(L::mul(L::to_float(d), steps_per_mm), half), zero), last);
    const ints code = L::select(L::eq(d, L::set(invalid_depth)), L::set(invalid_phase), L::set(saturated_phase));
    L::store_narrow(phase + k, L::select(L::gt(d, L::set(invalid_depth - 1)), code, L::truncate(value)));
  }
  return done;
}

}  // namespace tessera::phase_to_iq_simd
