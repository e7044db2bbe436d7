// SSE forms of the cyclic-error table generators, four phases at a time.

#include "pixel_rules.h"
#include "sse_forms.h"
#include "tq/simd_lanes.h"

namespace tessera::phasekit::sse {
namespace {

using lanes = tq::simd::sse_lanes;

// Flips the sign bit, so 0 becomes -0, which subtracting from zero would not give.
__m128 negate(__m128 v) { return _mm_xor_ps(v, _mm_set1_ps(-0.0f)); }

// sincos_turns of pixel_rules.h, lane by lane.
void sincos_turns(__m128 x, __m128& s, __m128& c) {
  // Keeps the fraction of a turn, also for negative x: -0.25 becomes 0.75.
  const __m128 f = _mm_sub_ps(x, _mm_floor_ps(x));
  // The nearest quarter turn, 0 to 4. For x = 0.3 it is floor(1.7) = 1, leaving 0.05 of a turn as
  // the residual angle.
  const __m128 quadrant = _mm_floor_ps(_mm_add_ps(_mm_mul_ps(f, _mm_set1_ps(4.0f)), _mm_set1_ps(0.5f)));
  const __m128 a = _mm_mul_ps(_mm_sub_ps(f, _mm_mul_ps(quadrant, _mm_set1_ps(0.25f))), _mm_set1_ps(two_pi));
  const __m128 a2 = _mm_mul_ps(a, a);
  // Horner evaluation from the highest power down. The order of the operations is part of the
  // result, as regrouping them would change the last bits.
  __m128 ps = _mm_add_ps(_mm_set1_ps(sin_c7), _mm_mul_ps(a2, _mm_set1_ps(sin_c9)));
  ps = _mm_add_ps(_mm_set1_ps(sin_c5), _mm_mul_ps(a2, ps));
  ps = _mm_add_ps(_mm_set1_ps(sin_c3), _mm_mul_ps(a2, ps));
  const __m128 sp = _mm_add_ps(a, _mm_mul_ps(_mm_mul_ps(a, a2), ps));
  __m128 pc = _mm_add_ps(_mm_set1_ps(cos_c6), _mm_mul_ps(a2, _mm_set1_ps(cos_c8)));
  pc = _mm_add_ps(_mm_set1_ps(cos_c4), _mm_mul_ps(a2, pc));
  pc = _mm_add_ps(_mm_set1_ps(cos_c2), _mm_mul_ps(a2, pc));
  const __m128 cp = _mm_add_ps(_mm_set1_ps(1.0f), _mm_mul_ps(a2, pc));
  // Quadrant 4, reached for fractions from 0.875 up, is the same as quadrant 0.
  const __m128i q = _mm_and_si128(_mm_cvttps_epi32(quadrant), _mm_set1_epi32(3));
  const __m128 q1 = lanes::as_floats(lanes::eq(q, lanes::set(1)));
  const __m128 q2 = lanes::as_floats(lanes::eq(q, lanes::set(2)));
  const __m128 q3 = lanes::as_floats(lanes::eq(q, lanes::set(3)));
  // Each quarter turn swaps sine and cosine and changes one sign. In quadrant 1, sin = cp and cos
  // = -sp, so 0.3 turns give about 0.951 and -0.309.
  s = lanes::select(q3, negate(cp), lanes::select(q2, negate(sp), lanes::select(q1, cp, sp)));
  c = lanes::select(q3, sp, lanes::select(q2, negate(cp), lanes::select(q1, negate(sp), cp)));
}

// Sums twelve harmonics of the phase t. The 24 coefficients are pairs, cosine before sine:
// harmonic 1 uses entries 0 and 1, harmonic 12 entries 22 and 23.
__m128 cyclic_error(const float* coefficients, __m128 t) {
  const __m128 turns = _mm_mul_ps(t, _mm_set1_ps(phase_unit));
  __m128 e = _mm_setzero_ps();
  for (int h = 1; h <= 12; ++h) {
    __m128 s, c;
    sincos_turns(_mm_mul_ps(_mm_set1_ps(static_cast<float>(h)), turns), s, c);
    e = _mm_add_ps(e, _mm_mul_ps(_mm_set1_ps(coefficients[2 * (h - 1)]), c));
    e = _mm_add_ps(e, _mm_mul_ps(_mm_set1_ps(coefficients[2 * (h - 1) + 1]), s));
  }
  return e;
}

// Rounded, clamped table entries of four lanes.
void store_entries(std::int16_t* table, __m128 v) {
  const __m128 limit = _mm_set1_ps(table_limit);
  // The clamp comes before the conversion so that the entries fit 16 bits. Under the default
  // rounding mode halves go to the even integer, 2.5 to 2.
  const __m128i e = _mm_cvtps_epi32(_mm_max_ps(_mm_min_ps(v, limit), negate(limit)));
  lanes::store_narrow(table, e);
}

__m128 phases(std::uint32_t p) { return _mm_cvtepi32_ps(_mm_add_epi32(_mm_set1_epi32(p), _mm_setr_epi32(0, 1, 2, 3))); }

template <typename Entries>
void fill_table(std::int16_t* table, Entries entries) {
  // One turn is a multiple of four phases, so no scalar tail is needed.
  for (std::uint32_t p = 0; p < phase_turn; p += 4) store_entries(table + p, entries(phases(p)));
  std::fill(table + phase_turn, table + PHASEKIT_CYCLIC_TABLE_SIZE, std::int16_t{0});
}

}  // namespace

// The entry is minus the error at the measured phase, because the lookup correction adds it.
void direct_cyclic_table(std::int16_t* table, const float* coefficients) {
  fill_table(table, [&](__m128 t) { return negate(cyclic_error(coefficients, t)); });
}

// Solves t = measured - error(t) by repeated substitution and stores t - measured. If the error is
// 3 at phase 100 and 2.9 near 97, t goes 100, 97, 97.1 and the entry rounds to -3.
void indirect_cyclic_table(std::int16_t* table, const float* coefficients) {
  const __m128 abs_mask = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
  const __m128 step_limit = _mm_set1_ps(indirect_step);
  fill_table(table, [&](__m128 measured) {
    __m128 t = measured;
    __m128 active = _mm_castsi128_ps(_mm_set1_epi32(-1));
    // Ends once all four lanes have settled, or after indirect_max_steps with whatever the
    // unsettled lanes have reached.
    for (int step = 0; step < indirect_max_steps && _mm_movemask_ps(active) != 0; ++step) {
      const __m128 next = _mm_sub_ps(measured, cyclic_error(coefficients, t));
      const __m128 done = _mm_cmplt_ps(_mm_and_ps(_mm_sub_ps(next, t), abs_mask), step_limit);
      // t is updated under the old mask, before the settled lanes are removed, so a lane still
      // takes its final step. After that it is frozen, and its entry does not depend on how long
      // its neighbours need.
      t = _mm_blendv_ps(t, next, active);
      active = _mm_andnot_ps(done, active);
    }
    return _mm_sub_ps(t, measured);
  });
}

}  // namespace tessera::phasekit::sse
