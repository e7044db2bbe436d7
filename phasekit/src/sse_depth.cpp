// SSE forms of the phase to depth and planar vertex conversions.

#include "pixel_rules.h"
#include "sse_forms.h"

namespace tessera::phasekit::sse {
namespace {

// True strictly above the saturated code and up to last_category_phase inclusive. The signed
// comparisons rely on zero-extended phases.
__m128i category_lanes(__m128i p32) {
  return _mm_and_si128(_mm_cmpgt_epi32(p32, _mm_set1_epi32(PHASEKIT_PHASE_SATURATED)),
                       _mm_cmplt_epi32(p32, _mm_set1_epi32(last_category_phase + 1)));
}

__m128i saturated_lanes(__m128i p32) { return _mm_cmpeq_epi32(p32, _mm_set1_epi32(PHASEKIT_PHASE_SATURATED)); }

// Starts from invalid or saturated, then overrides category phases with their shifted value. Codes
// in neither group stay invalid. Lanes that hold ordinary phases get a meaningless value, which
// the caller must mask out.
__m128i code_lanes_int16(__m128i p32) {
  __m128i code = _mm_blendv_epi8(_mm_set1_epi32(PHASEKIT_DEPTH_INVALID), _mm_set1_epi32(PHASEKIT_DEPTH_SATURATED),
                                 saturated_lanes(p32));
  return _mm_blendv_epi8(code, _mm_sub_epi32(p32, _mm_set1_epi32(category_shift)), category_lanes(p32));
}

__m128i scale_lanes_int16(__m128i p32, __m128i f32) {
  // Adding 16384, half of 32768, before the arithmetic shift rounds to nearest: p = 8192 with f =
  // 1002 is 250.5 and becomes 251. The product of an unsigned and a signed 16-bit value fits 32
  // bits, even with the rounding term.
  const __m128i v = _mm_srai_epi32(_mm_add_epi32(_mm_mullo_epi32(p32, f32), _mm_set1_epi32(16384)), 15);
  return _mm_min_epi32(_mm_max_epi32(v, _mm_set1_epi32(-depth_limit)), _mm_set1_epi32(depth_limit));
}

__m128i is_code32(__m128i p32) { return _mm_cmpgt_epi32(p32, _mm_set1_epi32(phase_turn - 1)); }

// Computes both outcomes for every lane and picks one by mask, which avoids branching on mixed
// registers.
__m128i depth_lanes_int16(__m128i p32, __m128i f32) {
  return _mm_blendv_epi8(scale_lanes_int16(p32, f32), code_lanes_int16(p32), is_code32(p32));
}

// x or y of a vertex: 0 for codes.
__m128i planar_lanes_int16(__m128i p32, __m128i f32) {
  return _mm_andnot_si128(is_code32(p32), scale_lanes_int16(p32, f32));
}

// Applies a four-lane int16 rule to eight pixels of a phase and a field plane.
template <typename Rule>
__m128i eight_int16(__m128i phase, __m128i field, Rule rule) {
  // Phases are zero-extended so that codes stay above 32767, and field values are sign-extended.
  const __m128i lo = rule(_mm_cvtepu16_epi32(phase), _mm_cvtepi16_epi32(field));
  // Shifting by 8 bytes brings pixels 4 to 7 into the low half, from which the widening reads.
  const __m128i hi = rule(_mm_cvtepu16_epi32(_mm_srli_si128(phase, 8)), _mm_cvtepi16_epi32(_mm_srli_si128(field, 8)));
  return _mm_packs_epi32(lo, hi);
}

// Gives -1 for invalid, -2 for saturated and phase_turn - p for categories, so a category is
// stored negated.
__m128 code_lanes_float(__m128i p32) {
  const __m128 code =
      _mm_blendv_ps(_mm_set1_ps(-1.0f), _mm_set1_ps(-2.0f), _mm_castsi128_ps(saturated_lanes(p32)));
  const __m128 negative_category = _mm_cvtepi32_ps(_mm_sub_epi32(_mm_set1_epi32(phase_turn), p32));
  return _mm_blendv_ps(code, negative_category, _mm_castsi128_ps(category_lanes(p32)));
}

// Reads four floats from field without needing alignment. Code lanes are scaled as well, and the
// callers replace them.
__m128 scale_lanes_float(__m128i p32, const float* field) {
  return _mm_mul_ps(_mm_cvtepi32_ps(p32), _mm_loadu_ps(field));
}

}  // namespace

// Eight pixels a step; the scalar rule finishes the last n % 8, so n may be anything, including 0.
void depth_int16(const std::uint16_t* phase, const std::int16_t* field_z, std::int16_t* depth, std::size_t n) {
  std::size_t k = 0;
  for (; k + 8 <= n; k += 8) store8(depth + k, eight_int16(load8(phase + k), load8(field_z + k), depth_lanes_int16));
  for (; k < n; ++k) depth[k] = depth_int16_pixel(phase[k], field_z[k]);
}

// Field and vertices each consist of x, y and z planes that start n elements apart, so n must be
// the plane size and not a partial count.
void vertices_int16(const std::uint16_t* phase, const std::int16_t* field, std::int16_t* vertices, std::size_t n) {
  std::size_t k = 0;
  for (; k + 8 <= n; k += 8) {
    const __m128i p = load8(phase + k);
    store8(vertices + k, eight_int16(p, load8(field + k), planar_lanes_int16));
    store8(vertices + n + k, eight_int16(p, load8(field + n + k), planar_lanes_int16));
    // Only z uses the depth rule and keeps the code; x and y hold 0 there.
    store8(vertices + 2 * n + k, eight_int16(p, load8(field + 2 * n + k), depth_lanes_int16));
  }
  // The tail passes the whole planes with n and k, since the scalar rule needs the stride to find
  // the three components.
  for (; k < n; ++k) vertex_int16_pixel(phase[k], field, vertices, n, k);
}

void depth_float(const std::uint16_t* phase, const float* field_z, float* depth, std::size_t n) {
  std::size_t k = 0;
  for (; k + 4 <= n; k += 4) {
    const __m128i p = _mm_cvtepu16_epi32(load4x16(phase + k));
    // The sign bit of the code mask selects each lane: codes take the translated value, other
    // phases the product.
    _mm_storeu_ps(depth + k, _mm_blendv_ps(scale_lanes_float(p, field_z + k), code_lanes_float(p),
                                           _mm_castsi128_ps(is_code32(p))));
  }
  for (; k < n; ++k) depth[k] = depth_float_pixel(phase[k], field_z[k]);
}

void vertices_float(const std::uint16_t* phase, const float* field, float* vertices, std::size_t n) {
  std::size_t k = 0;
  for (; k + 4 <= n; k += 4) {
    // The phases and the code mask are computed once and serve all three planes.
    const __m128i p = _mm_cvtepu16_epi32(load4x16(phase + k));
    const __m128 code = _mm_castsi128_ps(is_code32(p));
    // Clears x to +0 in code lanes, whatever the product was.
    _mm_storeu_ps(vertices + k, _mm_andnot_ps(code, scale_lanes_float(p, field + k)));
    _mm_storeu_ps(vertices + n + k, _mm_andnot_ps(code, scale_lanes_float(p, field + n + k)));
    _mm_storeu_ps(vertices + 2 * n + k,
                  _mm_blendv_ps(scale_lanes_float(p, field + 2 * n + k), code_lanes_float(p), code));
  }
  // The last n % 4 pixels, with n again as the plane stride.
  for (; k < n; ++k) vertex_float_pixel(phase[k], field, vertices, n, k);
}

}  // namespace tessera::phasekit::sse
