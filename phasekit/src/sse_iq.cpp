// SSE forms of the raw-sample conversions and of I/Q to phase and confidence.

#include "pixel_rules.h"
#include "sse_forms.h"

namespace tessera::phasekit::sse {

void quads16_to_iq(const std::uint8_t* const c[4], std::int16_t* i, std::int16_t* q, std::size_t n) {
  const __m128i invalid_sample = _mm_set1_epi16(-2048);
  const __m128i marker = _mm_set1_epi16(iq_saturated);
  std::size_t k = 0;
  for (; k + 8 <= n; k += 8) {
    __m128i s[4];
    __m128i saturated = _mm_setzero_si128();
    for (int j = 0; j < 4; ++j) {
      // Shifting up and arithmetically back discards the top four bits and sign-extends the rest:
      // 0x0801 becomes 0x8010 and then -2047.
      s[j] = _mm_srai_epi16(_mm_slli_epi16(load8(c[j] + 2 * k), 4), 4);
      saturated = _mm_or_si128(saturated, _mm_cmpeq_epi16(s[j], invalid_sample));
    }
    // Valid samples differ by at most 4094, so the 16-bit subtraction cannot wrap.
    store8(i + k, _mm_blendv_epi8(_mm_sub_epi16(s[0], s[2]), marker, saturated));
    store8(q + k, _mm_blendv_epi8(_mm_sub_epi16(s[1], s[3]), marker, saturated));
  }
  // The scalar rule writes through references to i[k] and q[k] for the last n % 8 pixels.
  for (; k < n; ++k) quad16_pixel(c, k, i[k], q[k]);
}

// Derives threshold and shift once from bits and margin, and uses the same rule for the vector
// loop and the scalar tail.
void quads24_to_iq(const std::uint8_t* const c[4], std::int16_t* i, std::int16_t* q, int bits, std::int16_t margin,
                   std::size_t n) {
  const quad24_rule rule = make_quad24_rule(bits, margin);
  const __m128i low24 = _mm_set1_epi32(0xFFFFFF);
  // A raw value equal to the threshold already counts as saturated, hence the greater-than test
  // against threshold - 1.
  const __m128i below_threshold = _mm_set1_epi32(rule.threshold - 1);
  const __m128i shift = _mm_cvtsi32_si128(rule.shift);
  const __m128i lo = _mm_set1_epi32(-iq_limit), hi = _mm_set1_epi32(iq_limit);
  const __m128i marker = _mm_set1_epi32(iq_saturated);
  std::size_t k = 0;
  for (; k + 4 <= n; k += 4) {
    __m128i s[4];
    __m128i saturated = _mm_setzero_si128();
    for (int j = 0; j < 4; ++j) {
      // Drops the top byte of each 32-bit word, which would otherwise upset both the threshold
      // test and the difference.
      const __m128i raw = _mm_and_si128(load8(c[j] + 4 * k), low24);
      saturated = _mm_or_si128(saturated, _mm_cmpgt_epi32(raw, below_threshold));
      s[j] = _mm_srl_epi32(raw, shift);
    }
    const __m128i vi = _mm_min_epi32(_mm_max_epi32(_mm_sub_epi32(s[0], s[2]), lo), hi);
    const __m128i vq = _mm_min_epi32(_mm_max_epi32(_mm_sub_epi32(s[1], s[3]), lo), hi);
    // The marker replaces the clamped value before packing. The upper half is packed from zeros,
    // and only the four low results are stored.
    store4x16(i + k, _mm_packs_epi32(_mm_blendv_epi8(vi, marker, saturated), _mm_setzero_si128()));
    store4x16(q + k, _mm_packs_epi32(_mm_blendv_epi8(vq, marker, saturated), _mm_setzero_si128()));
  }
  for (; k < n; ++k) quad24_pixel(c, k, rule, i[k], q[k]);
}

namespace {

// Phase (32-bit lanes) and confidence of four pixels, before the saturation
// marker is applied.
void phase_lanes(__m128i i32, __m128i q32, __m128i threshold, __m128i& phase, __m128i& confidence) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i ai = _mm_abs_epi32(i32), aq = _mm_abs_epi32(q32);
  // The sum of magnitudes, capped at 32767: I = 20000 and Q = -20000 give 32767, not 40000.
  const __m128i c = _mm_min_epi32(_mm_add_epi32(ai, aq), _mm_set1_epi32(32767));
  const __m128i valid = _mm_cmpgt_epi32(c, threshold);
  const __m128 lo = _mm_cvtepi32_ps(_mm_min_epi32(ai, aq));
  const __m128 hi = _mm_cvtepi32_ps(_mm_max_epi32(ai, aq));
  // I = Q = 0 would divide 0 by 0; the mask turns the NaN into ratio 0.
  const __m128 r = _mm_and_ps(_mm_div_ps(lo, hi), _mm_cmpgt_ps(hi, _mm_setzero_ps()));
  const __m128 a = unfold_phase_lanes(arctangent_of_ratio_lanes(r), _mm_castsi128_ps(_mm_cmpgt_epi32(aq, ai)),
                                      _mm_castsi128_ps(_mm_cmplt_epi32(i32, zero)),
                                      _mm_castsi128_ps(_mm_cmplt_epi32(q32, zero)));
  const __m128 scaled = _mm_add_ps(_mm_mul_ps(a, _mm_set1_ps(phase_per_radian)), _mm_set1_ps(0.5f));
  // Truncation after adding 0.5 rounds to nearest, and the mask wraps a full turn to phase 0.
  const __m128i ph = _mm_and_si128(_mm_cvttps_epi32(scaled), _mm_set1_epi32(phase_mask));
  // Lanes at or below the threshold get the invalid code here and confidence 0 on the next line.
  phase = _mm_blendv_epi8(_mm_set1_epi32(PHASEKIT_PHASE_INVALID), ph, valid);
  confidence = _mm_and_si128(c, valid);
}

}  // namespace

// Splits eight pixels into two groups of four 32-bit lanes, since the products and ratios need the
// wider format, then packs both groups again.
void iq_to_phase(const std::int16_t* i, const std::int16_t* q, std::uint16_t* phase, std::uint16_t* confidence,
                 std::int16_t threshold, std::size_t n) {
  const __m128i marker = _mm_set1_epi16(iq_saturated);
  const __m128i saturated_phase = _mm_set1_epi16(static_cast<std::int16_t>(PHASEKIT_PHASE_SATURATED));
  const __m128i thr = _mm_set1_epi32(threshold);
  std::size_t k = 0;
  for (; k + 8 <= n; k += 8) {
    const __m128i vi = load8(i + k), vq = load8(q + k);
    __m128i p_lo, p_hi, c_lo, c_hi;
    phase_lanes(_mm_cvtepi16_epi32(vi), _mm_cvtepi16_epi32(vq), thr, p_lo, c_lo);
    phase_lanes(_mm_cvtepi16_epi32(_mm_srli_si128(vi, 8)), _mm_cvtepi16_epi32(_mm_srli_si128(vq, 8)), thr, p_hi,
                c_hi);
    const __m128i saturated = _mm_cmpeq_epi16(vi, marker);
    // Unsigned packing preserves the invalid code above 32767. The saturated code is blended in
    // last and overrides whatever the marker value produced.
    store8(phase + k, _mm_blendv_epi8(_mm_packus_epi32(p_lo, p_hi), saturated_phase, saturated));
    store8(confidence + k, _mm_andnot_si128(saturated, _mm_packus_epi32(c_lo, c_hi)));
  }
  // The scalar rule takes the same threshold for the last n % 8 pixels.
  for (; k < n; ++k) iq_pixel(i[k], q[k], threshold, phase[k], confidence[k]);
}

}  // namespace tessera::phasekit::sse
