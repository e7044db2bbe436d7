/*
 * Processes as many whole registers of pixels as fit in n and returns how many pixels were done,
 * leaving a remainder shorter than one register to the caller. Raw samples become I/Q, I/Q becomes
 * phase and confidence, the corrections map phases to phases, and the last blocks scale phases
 * into depths or vertices. Pixels without a usable value travel in-band: a marker in I/Q turns
 * into a code phase at or above 32768, which the corrections pass on unchanged and the depth rules
 * translate. The blocks keep no state between calls, and blocks() gathers them for one lane type.
 */
#pragma once

// The SIMD blocks of the per-frame kernels, written once over a lane type
// of tq/simd_lanes.h (sse_lanes in sse_blocks.cpp, avx2_lanes in
// avx2_blocks.cpp). Each lane repeats the per-pixel rules' single-precision
// operations in their order, so every form gives the bits of the portable
// one. Nothing here may call a shared inline function: the AVX2 object would
// define it, and the linker might keep that copy for every caller.
//
// Each block tells a thread checker the ranges it reads and writes once per
// call rather than vector by vector (tq/race_annotations.h); whatever it
// calls is always inlined.

#include "block_set.h"
#include "tq/race_annotations.h"
#include "tq/simd_lanes.h"

namespace tessera::phasekit::simd {

// The first m elements of an array read or written by a block.
template <typename T>
[[gnu::always_inline]] inline void reads(const T* first, std::size_t m) {
  // The count is in elements and the annotation takes bytes, so 16 phases of 16 bits announce 32
  // bytes.
  tq::race_annotations::reads(first, m * sizeof(T));
}
template <typename T>
[[gnu::always_inline]] inline void writes(T* first, std::size_t m) {
  tq::race_annotations::writes(first, m * sizeof(T));
}

template <typename L>
TQ_RANGES_ANNOUNCED std::size_t quads16_to_iq(const std::uint8_t* const c[4], std::int16_t* i, std::int16_t* q,
                                              std::size_t n) {
  using ints = typename L::ints;
  // m equals the k the loop ends with. For n = 21 and 8 lanes it is 16, and the last 5 pixels are
  // neither announced nor touched.
  const std::size_t m = n - n % L::width16;
  // The array of four plane pointers is itself read, apart from the samples it points to.
  reads(c, 4);
  for (int j = 0; j < 4; ++j) reads(c[j], 2 * m);
  writes(i, m);
  writes(q, m);
  const ints invalid_sample = L::set16(-2048), marker = L::set16(iq_saturated);
  std::size_t k = 0;
  for (; k + L::width16 <= n; k += L::width16) {
    ints s[4];
    ints saturated = L::zero();
    for (int j = 0; j < 4; ++j) {
      // Only the low 12 bits count: 0x0FFF becomes -1 and 0x0800 becomes -2048, the value tested
      // as invalid on the next line.
      s[j] = L::template sign_extend16<12>(L::load(c[j] + 2 * k));
      saturated = L::or_(saturated, L::eq16(s[j], invalid_sample));
    }
    // Valid samples lie in -2047..2047, so the difference stays within 4094 either way and cannot
    // overflow 16 bits.
    L::store(i + k, L::select(saturated, marker, L::sub16(s[0], s[2])));
    L::store(q + k, L::select(saturated, marker, L::sub16(s[1], s[3])));
  }
  return k;
}

template <typename L>
TQ_RANGES_ANNOUNCED std::size_t quads24_to_iq(const std::uint8_t* const c[4], std::int16_t* i, std::int16_t* q,
                                              const quad24_rule& rule, std::size_t n) {
  using ints = typename L::ints;
  const std::size_t m = n - n % L::width;
  reads(c, 4);
  for (int j = 0; j < 4; ++j) reads(c[j], 4 * m);
  reads(&rule, 1);
  writes(i, m);
  writes(q, m);
  // The lanes only offer a greater-than test, so raw >= threshold is written as raw > threshold -
  // 1. The signed comparison is valid because a 24-bit value is never negative in 32 bits.
  const ints low24 = L::set(0xFFFFFF), below_threshold = L::set(rule.threshold - 1);
  const ints lo = L::set(-iq_limit), hi = L::set(iq_limit), marker = L::set(iq_saturated);
  std::size_t k = 0;
  for (; k + L::width <= n; k += L::width) {
    ints s[4];
    ints saturated = L::zero();
    for (int j = 0; j < 4; ++j) {
      const ints raw = L::and_(L::load(c[j] + 4 * k), low24);
      saturated = L::or_(saturated, L::gt(raw, below_threshold));
      s[j] = L::shift_right(raw, rule.shift);
    }
    // The clamp has to come before the narrowing to 16 bits, and the marker is selected after the
    // clamp so that the clamp cannot alter it.
    L::store_narrow(i + k, L::select(saturated, marker, L::min(L::max(L::sub(s[0], s[2]), lo), hi)));
    L::store_narrow(q + k, L::select(saturated, marker, L::min(L::max(L::sub(s[1], s[3]), lo), hi)));
  }
  return k;
}

// Phase (32-bit lanes) and confidence of one register of pixels, before the
// saturation marker is applied.
template <typename L>
[[gnu::always_inline]] inline void phase_lanes(typename L::ints i32, typename L::ints q32, typename L::ints threshold,
                                               typename L::ints& phase, typename L::ints& confidence) {
  using ints = typename L::ints;
  using floats = typename L::floats;
  const ints zero = L::zero();
  // The absolute values are taken in 32 bits, where that of -32768 is representable.
  const ints ai = L::abs(i32), aq = L::abs(q32);
  // The sum can reach 65536, so it is capped to fit a signed 16-bit confidence. I = -300 and Q =
  // 400 give 700.
  const ints c = L::min(L::add(ai, aq), L::set(32767));
  // The comparison is strict: a pixel whose confidence equals the threshold is invalid.
  const ints valid = L::gt(c, threshold);
  const floats lo = L::to_float(L::min(ai, aq));
  const floats hi = L::to_float(L::max(ai, aq));
  // Dividing the smaller magnitude by the larger keeps the ratio within 0..1. For I = Q = 0 the
  // division gives NaN, and the mask turns that into 0.
  const floats r = L::and_(L::div(lo, hi), L::gt(hi, L::set(0.0f)));
  const floats a = unfold_phase_lanes<L>(arctangent_of_ratio_lanes<L>(r), L::as_floats(L::gt(aq, ai)),
                                         L::as_floats(L::gt(zero, i32)), L::as_floats(L::gt(zero, q32)));
  const floats scaled = L::add(L::mul(a, L::set(phase_per_radian)), L::set(0.5f));
  // Adding 0.5 and truncating rounds a non-negative value to the nearest phase. The mask then
  // wraps a result that rounds up to a full turn, 32768, back to 0.
  const ints ph = L::and_(L::truncate(scaled), L::set(phase_mask));
  phase = L::select(valid, ph, L::set(std::int32_t{PHASEKIT_PHASE_INVALID}));
  confidence = L::and_(c, valid);
}

// Widens each register of 16-bit I/Q into two halves of 32-bit lanes, runs phase_lanes on each and
// packs the results again. Saturated pixels go through the same arithmetic, and their meaningless
// results are replaced at the end.
template <typename L>
TQ_RANGES_ANNOUNCED std::size_t iq_to_phase(const std::int16_t* i, const std::int16_t* q, std::uint16_t* phase,
                                            std::uint16_t* confidence, std::int16_t threshold, std::size_t n) {
  using ints = typename L::ints;
  const std::size_t m = n - n % L::width16;
  reads(i, m);
  reads(q, m);
  writes(phase, m);
  writes(confidence, m);
  const ints marker = L::set16(iq_saturated);
  const ints saturated_phase = L::set16(static_cast<std::int16_t>(PHASEKIT_PHASE_SATURATED));
  const ints thr = L::set(threshold);
  std::size_t k = 0;
  for (; k + L::width16 <= n; k += L::width16) {
    const ints vi = L::load(i + k), vq = L::load(q + k);
    ints p_lo, p_hi, c_lo, c_hi;
    phase_lanes<L>(L::widen_low(vi), L::widen_low(vq), thr, p_lo, c_lo);
    phase_lanes<L>(L::widen_high(vi), L::widen_high(vq), thr, p_hi, c_hi);
    const ints saturated = L::eq16(vi, marker);
    // The packing has to be unsigned because the invalid code lies above 32767, where signed
    // packing would clamp it.
    L::store(phase + k, L::select(saturated, saturated_phase, L::pack_unsigned(p_lo, p_hi)));
    // A saturated pixel gets confidence 0, like an invalid one, so only the phase code tells the
    // two apart.
    L::store(confidence + k, L::andnot(saturated, L::pack_unsigned(c_lo, c_hi)));
  }
  return k;
}

// Phases at or above 32768 (codes) pass through a 16-bit phase correction.
template <typename L, typename Correction>
TQ_RANGES_ANNOUNCED std::size_t correct_phases(const std::uint16_t* in, std::uint16_t* out, std::size_t n,
                                               Correction correction) {
  // The shared loop announces the phases here; a correction that reads further arrays announces
  // those itself.
  reads(in, n - n % L::width16);
  writes(out, n - n % L::width16);
  const typename L::ints mask = L::set16(static_cast<std::int16_t>(phase_mask));
  std::size_t k = 0;
  for (; k + L::width16 <= n; k += L::width16) {
    const typename L::ints p = L::load(in + k);
    // The mask reduces the corrected phase modulo one turn: 32000 + 1000 = 33000 becomes 232.
    // Wrapping of the 16-bit arithmetic does no harm, since 65536 is a multiple of 32768. The
    // register is loaded before it is stored, so in and out may be the same array.
    L::store(out + k, L::select(L::negative16(p), p, L::and_(correction(p, k), mask)));
  }
  return k;
}

// Adds one offset to each phase through correct_phases, which does the wrapping. Any 16-bit offset
// that is congruent modulo 32768 gives the same result.
template <typename L>
std::size_t add_phase_offset(const std::uint16_t* in, std::uint16_t* out, std::uint16_t reduced_offset, std::size_t n) {
  const typename L::ints o = L::set16(static_cast<std::int16_t>(reduced_offset));
  return correct_phases<L>(
      in, out, n, [&](typename L::ints p, std::size_t) __attribute__((always_inline)) { return L::add16(p, o); });
}

// Subtracts a signed per-pixel map value. Phase 10 with map value 30 gives -20, which the mask in
// correct_phases turns into 32748. The map is announced here because correct_phases does not know
// of it.
template <typename L>
TQ_RANGES_ANNOUNCED std::size_t gradient_correction(const std::uint16_t* in, const std::int16_t* map,
                                                    std::uint16_t* out, std::size_t n) {
  reads(map, n - n % L::width16);
  return correct_phases<L>(
      in, out, n, [&](typename L::ints p, std::size_t k) __attribute__((always_inline)) {
        return L::sub16(p, L::load(map + k));
      });
}

// A table lookup per pixel; code lanes look up entry p & 0x7FFF, which the
// table holds, and keep their phase.
template <typename L>
TQ_RANGES_ANNOUNCED std::size_t cyclic_correction(const std::uint16_t* in, std::uint16_t* out,
                                                  const std::int16_t* table, std::size_t n) {
  using ints = typename L::ints;
  reads(in, n - n % L::width);
  reads(table, std::size_t{phase_turn});
  writes(out, n - n % L::width);
  const ints turn = L::set(std::int32_t{phase_turn}), mask = L::set(std::int32_t{phase_mask});
  std::size_t k = 0;
  for (; k + L::width <= n; k += L::width) {
    const ints p = L::load_widen(in + k);
    // A negative sum wraps through two's complement: phase 5 with entry -12 gives -7, and the mask
    // makes it 32761. Masking the index keeps even a code lane's lookup inside the table.
    const ints corrected = L::and_(L::add(p, L::lookup(table, L::and_(p, mask))), mask);
    L::store_narrow(out + k, L::select(L::gt(turn, p), corrected, p));
  }
  return k;
}

// `rule` must be active.
template <typename L>
TQ_RANGES_ANNOUNCED std::size_t parallax_correction(const std::uint16_t* in, std::uint16_t* out,
                                                    const parallax_rule& rule, const std::int16_t* field,
                                                    std::size_t n) {
  using ints = typename L::ints;
  const std::size_t m = n - n % L::width;
  reads(in, m);
  reads(&rule, 1);
  // The x, y and z planes start n elements apart, so n is the plane stride as well as the pixel
  // count. A frame therefore cannot be split by passing a smaller n.
  for (std::size_t axis = 0; axis < 3; ++axis) reads(field + axis * n, m);
  writes(out, m);
  using floats = typename L::floats;
  const floats bx = L::set(rule.bx), by = L::set(rule.by), bz = L::set(rule.bz);
  const floats bb = L::set(rule.bb), bn = L::set(rule.bn);
  const floats mpp = L::set(rule.metres_per_phase), ppm = L::set(rule.phase_per_metre);
  const floats four = L::set(4.0f), two = L::set(2.0f), zero = L::set(0.0f);
  const floats hi = L::set(32768.0f), lo = L::set(-32768.0f);
  const ints turn = L::set(std::int32_t{phase_turn}), mask = L::set(std::int32_t{phase_mask});
  std::size_t k = 0;
  for (; k + L::width <= n; k += L::width) {
    const ints p = L::load_widen(in + k);
    const floats fx = L::to_float(L::load_widen(field + k));
    const floats fy = L::to_float(L::load_widen(field + n + k));
    const floats fz = L::to_float(L::load_widen(field + 2 * n + k));
    const floats len2 = L::add(L::add(L::mul(fx, fx), L::mul(fy, fy)), L::mul(fz, fz));
    const floats dot = L::add(L::add(L::mul(fx, bx), L::mul(fy, by)), L::mul(fz, bz));
    // Dividing by the field vector's length makes its scale irrelevant; only its direction counts.
    // A zero vector gives NaN here, and the len2 test below rejects that lane.
    const floats ub = L::div(dot, L::sqrt(len2));
    const floats m = L::mul(L::to_float(p), mpp);
    const floats four_m = L::mul(four, m);
    // With u the unit field vector and bb the squared length of b, this r solves r + |r*u - b| =
    // 2m, where m is the uncorrected distance. For ub = 0, bb = 0.04 and m = 1 it is (4 - 0.04) /
    // 4 = 0.99, so the phase moves by -0.01 * phase_per_metre.
    const floats r = L::div(L::sub(L::mul(four_m, m), bb), L::sub(four_m, L::mul(two, ub)));
    // The clamp bounds the step before it is converted to an integer, also in lanes where the
    // quotient was huge and will be discarded.
    const floats delta = L::max(L::min(L::mul(L::sub(r, m), ppm), hi), lo);
    const ints corrected = L::and_(L::add(p, L::round(delta)), mask);
    // A lane takes the correction only with a nonzero field vector, a distance of at least bn and
    // a phase that is not a code. All other lanes keep their input phase.
    const floats apply = L::and_(L::and_(L::gt(len2, zero), L::ge(m, bn)), L::as_floats(L::gt(turn, p)));
    L::store_narrow(out + k, L::select(L::as_ints(apply), corrected, p));
  }
  return k;
}

// The depth rules on 32-bit lanes of phases p.
template <typename L>
struct depth_lanes {
  using ints = typename L::ints;
  using floats = typename L::floats;

  // Phases must arrive zero-extended; a sign-extended code would be negative and fail this test.
  TQ_LANE_OP ints is_code(ints p) { return L::gt(p, L::set(std::int32_t{phase_turn - 1})); }
  TQ_LANE_OP ints saturated(ints p) { return L::eq(p, L::set(std::int32_t{PHASEKIT_PHASE_SATURATED})); }
  // Category phases lie strictly above the saturated code and run up to last_category_phase
  // inclusive.
  TQ_LANE_OP ints category(ints p) {
    return L::and_(L::gt(p, L::set(std::int32_t{PHASEKIT_PHASE_SATURATED})),
                   L::gt(L::set(std::int32_t{last_category_phase + 1}), p));
  }

  // Category phases are shifted down by a constant, the saturated code has its own depth value,
  // and every other code becomes the invalid depth. The result means something only where is_code
  // holds.
  TQ_LANE_OP ints code_int16(ints p) {
    const ints code = L::select(saturated(p), L::set(std::int32_t{PHASEKIT_DEPTH_SATURATED}),
                                L::set(std::int32_t{PHASEKIT_DEPTH_INVALID}));
    return L::select(category(p), L::sub(p, L::set(std::int32_t{category_shift})), code);
  }
  // Computes p * f / 32768 rounded to nearest, halves upward: p = 16384 with f = 3001 gives 1500.5
  // and so 1501, and with f = -3001 it gives -1500. Even a code phase of 65535 with an extreme
  // field value stays inside 32 bits, so lanes discarded later do not overflow either.
  TQ_LANE_OP ints scale_int16(ints p, ints f) {
    const ints v = L::template shift_right_signed<15>(L::add(L::mul(p, f), L::set(16384)));
    return L::min(L::max(v, L::set(-depth_limit)), L::set(depth_limit));
  }
  TQ_LANE_OP ints depth_int16(ints p, ints f) { return L::select(is_code(p), code_int16(p), scale_int16(p, f)); }
  // x or y of a vertex: 0 for codes.
  TQ_LANE_OP ints planar_int16(ints p, ints f) { return L::andnot(is_code(p), scale_int16(p, f)); }

  // The float form stores a category as a negative number: phase phase_turn + c becomes -c. The
  // saturated code becomes -2 and any remaining code -1.
  TQ_LANE_OP floats code_float(ints p) {
    const floats code = L::select(L::as_floats(saturated(p)), L::set(-2.0f), L::set(-1.0f));
    const floats negative_category = L::to_float(L::sub(L::set(std::int32_t{phase_turn}), p));
    return L::select(L::as_floats(category(p)), negative_category, code);
  }
  // No rounding or clamping here: the depth is the phase times the field value, which must already
  // carry the metric scale.
  TQ_LANE_OP floats scale_float(ints p, const float* field) { return L::mul(L::to_float(p), L::load(field)); }
  TQ_LANE_OP floats depth_float(ints p, const float* field) {
    return L::select(L::as_floats(is_code(p)), code_float(p), scale_float(p, field));
  }
  TQ_LANE_OP floats planar_float(ints p, const float* field) {
    return L::andnot(L::as_floats(is_code(p)), scale_float(p, field));
  }
};

// The accesses of a vertices block of `width` pixels a step: the phases,
// and the three planes of the field and of the vertices.
template <std::size_t width, typename Field, typename Vertex>
[[gnu::always_inline]] inline void announce_vertices(const std::uint16_t* phase, const Field* field, Vertex* vertices,
                                                     std::size_t n) {
  const std::size_t m = n - n % width;
  reads(phase, m);
  for (std::size_t axis = 0; axis < 3; ++axis) {
    // Only the first m elements of each plane are announced, though the planes lie n apart. The
    // gaps between them belong to the pixels left to the caller.
    reads(field + axis * n, m);
    writes(vertices + axis * n, m);
  }
}

// A 32-bit lane rule applied to one register of 16-bit phases and field values.
template <typename L, typename Rule>
[[gnu::always_inline]] inline typename L::ints int16_block(const std::uint16_t* phase, const std::int16_t* field,
                                                           Rule rule) {
  const typename L::ints p = L::load(phase), f = L::load(field);
  // Phases are widened unsigned to keep codes above 32767 positive, while field values are signed.
  // Both halves go through the same rule before they are packed back in pixel order.
  return L::pack(rule(L::widen_low_unsigned(p), L::widen_low(f)), rule(L::widen_high_unsigned(p), L::widen_high(f)));
}

// Runs the rule for 16-bit depths on one field plane, the z plane, whereas vertices_int16 needs
// all three.
template <typename L>
TQ_RANGES_ANNOUNCED std::size_t depth_int16(const std::uint16_t* phase, const std::int16_t* field_z,
                                            std::int16_t* depth, std::size_t n) {
  const std::size_t m = n - n % L::width16;
  reads(phase, m);
  reads(field_z, m);
  writes(depth, m);
  std::size_t k = 0;
  for (; k + L::width16 <= n; k += L::width16)
    L::store(depth + k, int16_block<L>(phase + k, field_z + k, depth_lanes<L>::depth_int16));
  return k;
}

template <typename L>
TQ_RANGES_ANNOUNCED std::size_t vertices_int16(const std::uint16_t* phase, const std::int16_t* field,
                                               std::int16_t* vertices, std::size_t n) {
  announce_vertices<L::width16>(phase, field, vertices, n);
  std::size_t k = 0;
  for (; k + L::width16 <= n; k += L::width16) {
    // The x and y planes hold 0 for a code phase; only the z plane carries the code, so a reader
    // has to look there to tell an invalid vertex.
    L::store(vertices + k, int16_block<L>(phase + k, field + k, depth_lanes<L>::planar_int16));
    L::store(vertices + n + k, int16_block<L>(phase + k, field + n + k, depth_lanes<L>::planar_int16));
    L::store(vertices + 2 * n + k, int16_block<L>(phase + k, field + 2 * n + k, depth_lanes<L>::depth_int16));
  }
  return k;
}

// One float fills a 32-bit lane, so this block advances by width rather than width16 and can leave
// fewer pixels over than the int16 form.
template <typename L>
TQ_RANGES_ANNOUNCED std::size_t depth_float(const std::uint16_t* phase, const float* field_z, float* depth,
                                            std::size_t n) {
  const std::size_t m = n - n % L::width;
  reads(phase, m);
  reads(field_z, m);
  writes(depth, m);
  std::size_t k = 0;
  for (; k + L::width <= n; k += L::width)
    L::store(depth + k, depth_lanes<L>::depth_float(L::load_widen(phase + k), field_z + k));
  return k;
}

template <typename L>
TQ_RANGES_ANNOUNCED std::size_t vertices_float(const std::uint16_t* phase, const float* field, float* vertices,
                                               std::size_t n) {
  announce_vertices<L::width>(phase, field, vertices, n);
  std::size_t k = 0;
  for (; k + L::width <= n; k += L::width) {
    // The phases are widened once and shared by the three planes.
    const typename L::ints p = L::load_widen(phase + k);
    L::store(vertices + k, depth_lanes<L>::planar_float(p, field + k));
    L::store(vertices + n + k, depth_lanes<L>::planar_float(p, field + n + k));
    L::store(vertices + 2 * n + k, depth_lanes<L>::depth_float(p, field + 2 * n + k));
  }
  return k;
}

// The initialisers are positional and must follow the member order of block_set. depth_int16 and
// vertices_int16 have the same signature, as do depth_float and vertices_float, so swapping such a
// pair would still compile. Being constexpr lets the table be a constant, ready before any dynamic
// initialisation.
template <typename L>
constexpr block_set blocks() {
  return {quads16_to_iq<L>,       quads24_to_iq<L>,     iq_to_phase<L>,         add_phase_offset<L>,
          gradient_correction<L>, cyclic_correction<L>, parallax_correction<L>, depth_int16<L>,
          vertices_int16<L>,      depth_float<L>,       vertices_float<L>};
}

}  // namespace tessera::phasekit::simd
