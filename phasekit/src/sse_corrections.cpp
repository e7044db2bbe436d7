// SSE forms of the per-frame phase corrections.

#include <cstring>

#include "pixel_rules.h"
#include "sse_forms.h"

namespace tessera::phasekit::sse {

// Reduces the offset once, then corrects eight phases at a time and hands the last n % 8 to
// offset_pixel with the same reduced offset, so both paths agree.
void add_phase_offset(const std::uint16_t* in, std::uint16_t* out, std::int32_t offset, std::size_t n) {
  const std::uint16_t reduced = reduce_offset(offset);
  const __m128i o = _mm_set1_epi16(static_cast<std::int16_t>(reduced));
  const __m128i mask = _mm_set1_epi16(phase_mask);
  std::size_t k = 0;
  for (; k + 8 <= n; k += 8) {
    const __m128i p = load8(in + k);
    // Sums wrap at one turn through the mask, as 32760 + 20 = 32780 becomes 12. Code lanes take
    // the untouched p instead.
    store8(out + k, _mm_blendv_epi8(_mm_and_si128(_mm_add_epi16(p, o), mask), p, code_lanes16(p)));
  }
  for (; k < n; ++k) out[k] = offset_pixel(in[k], reduced);
}

// Subtracts the signed map value of each pixel; a difference below zero wraps into the turn, so 3
// - 5 becomes 32766. Codes pass through, and the scalar loop finishes the last n % 8 pixels.
void gradient_correction(const std::uint16_t* in, const std::int16_t* map, std::uint16_t* out, std::size_t n) {
  const __m128i mask = _mm_set1_epi16(phase_mask);
  std::size_t k = 0;
  for (; k + 8 <= n; k += 8) {
    const __m128i p = load8(in + k);
    store8(out + k, _mm_blendv_epi8(_mm_and_si128(_mm_sub_epi16(p, load8(map + k)), mask), p, code_lanes16(p)));
  }
  for (; k < n; ++k) out[k] = gradient_pixel(in[k], map[k]);
}

namespace {

// Sign-extends four field values and converts them to float, which holds every 16-bit integer
// exactly.
__m128 field_lanes(const std::int16_t* plane) { return _mm_cvtepi32_ps(_mm_cvtepi16_epi32(load4x16(plane))); }

}  // namespace

// The field has three planes of n values each, so n must be the full plane size.
void parallax_correction(const std::uint16_t* in, std::uint16_t* out, const phasekit_parallax_t& record,
                         const std::int16_t* field, std::size_t n) {
  const parallax_rule rule = make_parallax_rule(record);
  if (!rule.active) {
    // An inactive rule still has to fill out. The copy is skipped when both are the same array,
    // since memcpy does not allow overlap.
    if (in != out) std::memcpy(out, in, n * sizeof *out);
    return;
  }
  const __m128 bx = _mm_set1_ps(rule.bx), by = _mm_set1_ps(rule.by), bz = _mm_set1_ps(rule.bz);
  const __m128 bb = _mm_set1_ps(rule.bb), bn = _mm_set1_ps(rule.bn);
  const __m128 mpp = _mm_set1_ps(rule.metres_per_phase), ppm = _mm_set1_ps(rule.phase_per_metre);
  const __m128 four = _mm_set1_ps(4.0f), two = _mm_set1_ps(2.0f), zero = _mm_setzero_ps();
  const __m128 hi = _mm_set1_ps(32768.0f), lo = _mm_set1_ps(-32768.0f);
  const __m128i turn = _mm_set1_epi32(phase_turn), mask = _mm_set1_epi32(phase_mask);
  std::size_t k = 0;
  for (; k + 4 <= n; k += 4) {
    const __m128i p = _mm_cvtepu16_epi32(load4x16(in + k));
    const __m128 fx = field_lanes(field + k), fy = field_lanes(field + n + k), fz = field_lanes(field + 2 * n + k);
    const __m128 len2 = _mm_add_ps(_mm_add_ps(_mm_mul_ps(fx, fx), _mm_mul_ps(fy, fy)), _mm_mul_ps(fz, fz));
    const __m128 dot = _mm_add_ps(_mm_add_ps(_mm_mul_ps(fx, bx), _mm_mul_ps(fy, by)), _mm_mul_ps(fz, bz));
    const __m128 ub = _mm_div_ps(dot, _mm_sqrt_ps(len2));
    const __m128 m = _mm_mul_ps(_mm_cvtepi32_ps(p), mpp);
    const __m128 four_m = _mm_mul_ps(four, m);
    const __m128 r = _mm_div_ps(_mm_sub_ps(_mm_mul_ps(four_m, m), bb), _mm_sub_ps(four_m, _mm_mul_ps(two, ub)));
    // When an operand is NaN, minps returns its second one, so a NaN step becomes 32768 and the
    // integer conversion stays in range. The apply mask drops lanes with a zero field vector.
    const __m128 delta = _mm_max_ps(_mm_min_ps(_mm_mul_ps(_mm_sub_ps(r, m), ppm), hi), lo);
    const __m128i corrected = _mm_and_si128(_mm_add_epi32(p, _mm_cvtps_epi32(delta)), mask);
    const __m128 apply = _mm_and_ps(_mm_and_ps(_mm_cmpgt_ps(len2, zero), _mm_cmpge_ps(m, bn)),
                                    _mm_castsi128_ps(_mm_cmplt_epi32(p, turn)));
    const __m128i result = _mm_blendv_epi8(p, corrected, _mm_castps_si128(apply));
    // Unsigned packing keeps codes above 32767 intact. The result is passed twice only because the
    // instruction packs two registers; four pixels are stored.
    store4x16(out + k, _mm_packus_epi32(result, result));
  }
  for (; k < n; ++k) out[k] = parallax_pixel(in[k], rule, field[k], field[n + k], field[2 * n + k]);
}

}  // namespace tessera::phasekit::sse
