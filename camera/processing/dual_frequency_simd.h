#pragma once

// The SIMD loops of dealiasing, raw confidence, phase to radial depth and
// the saturation map,
// written once over a lane type of tq/simd_lanes.h (sse_lanes in
// dual_frequency_kernels_sse.cpp, avx2_lanes in
// dual_frequency_kernels_avx2.cpp). Each lane does the portable loop's float
// operations in the portable loop's order, so both give the same bits.
// Nothing here may call a shared inline function: the AVX2 object would
// define it, and the linker might keep that copy for every caller. The loops
// tell a thread checker their plane ranges once per call
// (tq/race_annotations.h), so what they call is always inlined.

#include <cstdint>

#include "processing/dealias_setup.h"
#include "tq/race_annotations.h"

namespace tessera::dual_frequency_simd {

constexpr std::int32_t confidence_limit = 32767;
constexpr std::int32_t first_code = 32001;  // the depth codes, 32001 and above
constexpr std::int32_t saturated_code = 32002;
constexpr std::int32_t depth_to_phase_code = 768;
constexpr std::int32_t phase_invalid = 32769;
constexpr std::int16_t saturated_sample = 32767;
constexpr std::int16_t first_frequency_saturated = -1;  // 0xFFFF
constexpr std::int16_t phase_saturated = -32766;         // 32770
constexpr std::int32_t saturated_phase = 32770;          // the same, read unsigned
constexpr std::int32_t largest_phase = 32767;

// `width` 16-bit values read as signed into 32-bit lanes.
template <typename L>
[[gnu::always_inline]] inline typename L::ints load_signed(const std::uint16_t* p) {
  return L::load_widen(reinterpret_cast<const std::int16_t*>(p));
}

// With one low turn: lanes whose dealiased depth is kept (blended with or
// replaced by the low-frequency depth d0 in mode 1), by how far the two lie
// apart.
template <typename L>
[[gnu::always_inline]] inline typename L::floats kept_near_low_depth(const dealias_setup& s, typename L::floats d0, typename L::floats c,
                                       typename L::floats& v) {
  using floats = typename L::floats;
  if (s.cancel_mode > 1) return L::all();
  const floats offset = L::set(s.cancel_offset);
  const floats above_offset = L::lt(offset, c);
  const floats q = L::div(L::set(s.cancel_ratio), L::sqrt(L::max(L::sub(c, offset), L::set(0.1f))));
  const floats low_limit = L::set(s.diff_low_limit);
  const floats limited = L::select(L::gt(low_limit, q), low_limit, L::min(q, L::set(s.diff_high_limit)));
  const floats threshold = L::select(above_offset, limited, L::set(s.range_mm));
  const floats depth = L::mul(v, L::set(s.u));
  const floats diff = L::abs(L::sub(depth, d0));
  if (s.cancel_mode == 0) return L::not_(L::ge(diff, threshold));
  const floats high = L::select(above_offset, L::mul(threshold, L::set(s.blend_high_ratio)), threshold);
  const floats low = L::select(above_offset, L::mul(threshold, L::set(s.blend_low_ratio)), threshold);
  const floats share = L::div(L::sub(diff, low), L::sub(high, low));
  const floats blended = L::mul(L::add(L::mul(L::sub(L::set(1.0f), share), depth), L::mul(share, d0)), L::set(s.v_inv));
  const floats between = L::and_(L::gt(high, diff), L::gt(diff, low));
  v = L::select(L::ge(diff, high), L::mul(d0, L::set(s.v_inv)), L::select(between, blended, v));
  return L::all();
}

// The dealiased phase of lanes without a depth code.
template <typename L>
[[gnu::always_inline]] inline typename L::ints dealiased(const dealias_setup& s, typename L::ints d0, typename L::ints d1, typename L::floats sq0,
                           typename L::floats sq1, typename L::ints c1) {
  using floats = typename L::floats;
  using ints = typename L::ints;
  const floats zero = L::set(0.0f);
  const floats fd0 = L::to_float(d0);
  floats t = L::mul(L::to_float(L::sub(d1, d0)), L::set(s.a));
  floats lower = L::set(s.lower);
  if (s.forced) lower = L::select(L::gt(L::set(s.l), L::to_float(d1)), lower, L::set(1.5f - static_cast<float>(s.n)));
  floats valid = L::and_(L::ge(t, lower), L::gt(L::set(s.upper), t));
  const floats m = L::set(static_cast<float>(s.m));
  for (floats below = L::and_(valid, L::lt(t, zero)); L::any(below); below = L::and_(valid, L::lt(t, zero))) {
    t = L::select(below, L::add(t, m), t);
  }
  const ints j = L::truncate(L::add(t, L::set(0.5f)));
  ints r = L::set(0);
  floats w = L::set(1.0f);
  if (s.m != 1) {
    // j k lies below 2^22, exact in float, and j k / m lies at least 1 / m
    // from the next integer up, more than float's spacing below 100: the
    // truncated float quotient is the integer one.
    const ints jk = L::mul(j, L::set(s.k));
    r = L::sub(jk, L::mul(L::truncate(L::div(L::to_float(jk), m)), L::set(s.m)));
    const floats denominator = L::add(L::mul(L::set(s.w2), sq0), sq1);
    valid = L::and_(valid, L::ne(denominator, zero));
    w = L::div(sq1, denominator);
  }
  floats v = L::mul(L::add(L::add(L::to_float(L::mul(r, L::set(s.n))), L::mul(fd0, L::set(s.a))),
                           L::mul(L::sub(t, L::to_float(j)), w)),
                    L::set(s.g));
  if (s.m == 1) valid = L::and_(valid, kept_near_low_depth<L>(s, fd0, L::to_float(c1), v));
  valid = L::and_(valid, L::and_(L::ge(v, zero), L::lt(v, L::set(32767.5f))));
  return L::select(L::as_ints(valid), L::truncate(L::add(v, L::set(0.5f))), L::set(phase_invalid));
}

// Dealiases L::width pixels a step; answers how many it did.
template <typename L>
TQ_RANGES_ANNOUNCED std::uint64_t dealias_depth(const dealias_setup& s, const dealias_planes& p, std::uint64_t count) {
  using ints = typename L::ints;
  const std::uint64_t done = count - count % L::width;
  tq::race_annotations::reads(&s, sizeof s);
  tq::race_annotations::reads(&p, sizeof p);
  const auto reads_plane = [done](const auto* plane) __attribute__((always_inline)) {
    tq::race_annotations::reads(plane, done * sizeof *plane);
  };
  reads_plane(p.depth0);
  reads_plane(p.depth1);
  reads_plane(p.confidence0);
  reads_plane(p.confidence1);
  reads_plane(p.squared_amplitude0);
  reads_plane(p.squared_amplitude1);
  tq::race_annotations::writes(p.dealiased_phase, done * sizeof *p.dealiased_phase);
  tq::race_annotations::writes(p.confidence, done * sizeof *p.confidence);
  for (std::uint64_t k = 0; k < done; k += L::width) {
    const ints d0 = load_signed<L>(p.depth0 + k);
    const ints d1 = load_signed<L>(p.depth1 + k);
    ints confidence = L::min(L::add(L::load_widen(p.confidence0 + k), L::load_widen(p.confidence1 + k)),
                             L::set(confidence_limit));
    const ints code0 = L::gt(d0, L::set(first_code - 1));
    const ints coded = L::or_(code0, L::gt(d1, L::set(first_code - 1)));
    const ints code = L::select(code0, d0, d1);
    confidence = L::select(L::and_(coded, L::eq(code, L::set(saturated_code))), L::set(0), confidence);
    const ints phase = L::select(coded, L::add(code, L::set(depth_to_phase_code)),
                                 dealiased<L>(s, d0, d1, L::load(p.squared_amplitude0 + k),
                                              L::load(p.squared_amplitude1 + k), load_signed<L>(p.confidence1 + k)));
    L::store_narrow(p.dealiased_phase + k, phase);
    L::store_narrow(p.confidence + k, confidence);
  }
  return done;
}

// Raw confidence of L::width16 pixels a step (16-bit lanes); answers how
// many it did. Saturating 16-bit sums cap where the 32-bit sum would.
template <typename L>
TQ_RANGES_ANNOUNCED std::uint64_t create_raw_confidence(const std::int16_t* i, const std::int16_t* q,
                                                        std::uint16_t* raw_confidence, std::uint64_t count,
                                                        std::uint32_t frequency) {
  using ints = typename L::ints;
  const std::uint64_t done = count - count % L::width16;
  tq::race_annotations::reads(i, done * sizeof *i);
  tq::race_annotations::reads(q, done * sizeof *q);
  tq::race_annotations::reads(raw_confidence, done * sizeof *raw_confidence);
  tq::race_annotations::writes(raw_confidence, done * sizeof *raw_confidence);
  const ints marked = L::set16(first_frequency_saturated);
  for (std::uint64_t k = 0; k < done; k += L::width16) {
    const ints vi = L::load(i + k);
    const ints r = L::or_(L::load(raw_confidence + k), L::eq16(vi, L::set16(saturated_sample)));
    const ints first_marked = L::eq16(r, marked);
    const ints held = L::or_(first_marked, L::eq16(r, L::set16(confidence_limit)));
    const ints held_value = frequency == 1 ? L::andnot(first_marked, r) : r;
    const ints sum =
        L::min_unsigned16(L::add_saturated16(L::add_saturated16(r, L::abs16(vi)), L::abs16(L::load(q + k))),
                          L::set16(confidence_limit));
    L::store(raw_confidence + k, L::select(held, held_value, sum));
  }
  return done;
}

// The radial depth of L::width phases a step: scale x phase + 0.5,
// truncated, of which the portable cast keeps the low 16 bits; 32770 gives
// the saturated code, the other phases above 32767 the invalid one.
// Answers how many it did.
template <typename L>
TQ_RANGES_ANNOUNCED std::uint64_t phase_to_radial_depth(const std::uint16_t* phase, std::uint16_t* depth,
                                                        std::uint64_t count, float scale) {
  using ints = typename L::ints;
  const std::uint64_t done = count - count % L::width;
  tq::race_annotations::reads(phase, done * sizeof *phase);
  tq::race_annotations::writes(depth, done * sizeof *depth);
  const typename L::floats factor = L::set(scale);
  for (std::uint64_t k = 0; k < done; k += L::width) {
    const ints p = L::load_widen(phase + k);
    const ints scaled =
        L::and_(L::truncate(L::add(L::mul(L::to_float(p), factor), L::set(0.5f))), L::set(std::int32_t{0xFFFF}));
    const ints code = L::select(L::eq(p, L::set(saturated_phase)), L::set(saturated_code), L::set(first_code));
    L::store_narrow(depth + k, L::select(L::gt(p, L::set(largest_phase)), code, scaled));
  }
  return done;
}

// 32770 into the map where the phase is 32770, L::width16 pixels a step
// (each map lane is written, with what it held elsewhere); answers how
// many it did.
template <typename L>
TQ_RANGES_ANNOUNCED std::uint64_t mark_saturated_phases(const std::uint16_t* phase, std::uint16_t* saturation_map,
                                                        std::uint64_t count) {
  const std::uint64_t done = count - count % L::width16;
  tq::race_annotations::reads(phase, done * sizeof *phase);
  tq::race_annotations::reads(saturation_map, done * sizeof *saturation_map);
  tq::race_annotations::writes(saturation_map, done * sizeof *saturation_map);
  const typename L::ints saturated = L::set16(phase_saturated);
  for (std::uint64_t k = 0; k < done; k += L::width16) {
    const typename L::ints hit = L::eq16(L::load(phase + k), saturated);
    L::store(saturation_map + k, L::select(hit, saturated, L::load(saturation_map + k)));
  }
  return done;
}

}  // namespace tessera::dual_frequency_simd
