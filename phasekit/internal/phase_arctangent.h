#pragma once

// The one arctangent of the depth pipeline: a rational approximation of
// atan(r) for r = min(|I|, |Q|) / max(|I|, |Q|) in [0, 1], unfolded over the
// octants to a phase in [0, 2 pi). phasekit's I/Q-to-phase kernels and the
// filter engine's I/Q-to-depth conversion both use it, in a scalar and a
// lane form with the same single-precision operations in the same
// order, so that every form gives the same bits.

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

// The two above lane by lane, over a lane type of tq/simd_lanes.h (whose
// unnamed namespace keeps each instantiation in its own source); the
// conditions are all-ones lane masks. Always inlined, as the lane
// operations are, so that kernels a thread checker leaves out can use them
// (tq/race_annotations.h).
template <typename L>
[[gnu::always_inline]] inline typename L::floats arctangent_of_ratio_lanes(typename L::floats r) {
  const typename L::floats r2 = L::mul(r, r);
  typename L::floats p = L::sub(L::set(atan_c3), L::mul(L::set(atan_c4), r2));
  p = L::sub(L::set(atan_c2), L::mul(r2, p));
  p = L::sub(L::set(atan_c1), L::mul(r2, p));
  p = L::sub(L::set(atan_c0), L::mul(r2, p));
  return L::mul(r, p);
}

template <typename L>
[[gnu::always_inline]] inline typename L::floats unfold_phase_lanes(typename L::floats a,
                                                                    typename L::floats q_dominates,
                                                                    typename L::floats i_negative,
                                                                    typename L::floats q_negative) {
  a = L::select(q_dominates, L::sub(L::set(half_pi), a), a);
  a = L::select(i_negative, L::sub(L::set(pi), a), a);
  return L::select(q_negative, L::sub(L::set(two_pi), a), a);
}

}  // namespace tessera::phasekit
