#pragma once

// The one arctangent of the depth pipeline: a rational approximation of
// atan(r) for r = min(|I|, |Q|) / max(|I|, |Q|) in [0, 1], unfolded over the
// octants to a phase in [0, 2 pi). phasekit's I/Q-to-phase kernels and the
// filter engine's I/Q-to-depth conversion both use it, in a scalar and an
// SSE lane form with the same single-precision operations in the same
// order, so that every form gives the same bits.

#include <smmintrin.h>

namespace tessera::phasekit {

constexpr float atan_c0 = 1.0000705f;
constexpr float atan_c1 = 0.33166116f;
constexpr float atan_c2 = 0.18813714f;
constexpr float atan_c3 = 0.097344235f;
constexpr float atan_c4 = 0.026403261f;
constexpr float half_pi = 1.5707964f;
constexpr float pi = 3.1415927f;
constexpr float two_pi = 6.2831855f;

// atan(r) for r in [0, 1].
inline float arctangent_of_ratio(float r) {
  const float r2 = r * r;
  float p = atan_c3 - atan_c4 * r2;
  p = atan_c2 - r2 * p;
  p = atan_c1 - r2 * p;
  p = atan_c0 - r2 * p;
  return r * p;
}

// The angle of the octant's arctangent a in [0, 2 pi): |Q| > |I| mirrors it
// about pi / 4, a negative I about pi / 2, a negative Q about pi.
inline float unfold_phase(float a, bool q_dominates, bool i_negative, bool q_negative) {
  if (q_dominates) a = half_pi - a;
  if (i_negative) a = pi - a;
  if (q_negative) a = two_pi - a;
  return a;
}

inline __m128 arctangent_of_ratio_lanes(__m128 r) {
  const __m128 r2 = _mm_mul_ps(r, r);
  __m128 p = _mm_sub_ps(_mm_set1_ps(atan_c3), _mm_mul_ps(_mm_set1_ps(atan_c4), r2));
  p = _mm_sub_ps(_mm_set1_ps(atan_c2), _mm_mul_ps(r2, p));
  p = _mm_sub_ps(_mm_set1_ps(atan_c1), _mm_mul_ps(r2, p));
  p = _mm_sub_ps(_mm_set1_ps(atan_c0), _mm_mul_ps(r2, p));
  return _mm_mul_ps(r, p);
}

// The three conditions as all-ones lane masks.
inline __m128 unfold_phase_lanes(__m128 a, __m128 q_dominates, __m128 i_negative, __m128 q_negative) {
  a = _mm_blendv_ps(a, _mm_sub_ps(_mm_set1_ps(half_pi), a), q_dominates);
  a = _mm_blendv_ps(a, _mm_sub_ps(_mm_set1_ps(pi), a), i_negative);
  return _mm_blendv_ps(a, _mm_sub_ps(_mm_set1_ps(two_pi), a), q_negative);
}

}  // namespace tessera::phasekit
