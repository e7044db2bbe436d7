#pragma once

// Scalar mirrors of the SSE operations whose results on NaN or out-of-range
// values differ from the plain C++ ones, so that the portable twins of the
// chain's SSE steps give the same bits on any input. Always inlined, so that
// the kernels that announce their ranges to a thread checker take them in
// (tq/race_annotations.h).

#include <cstdint>

namespace tessera::lanes {

// _mm_min_ps / _mm_max_ps: the second operand when either is NaN.
[[gnu::always_inline]] inline float min_ps(float a, float b) { return a < b ? a : b; }
[[gnu::always_inline]] inline float max_ps(float a, float b) { return a > b ? a : b; }

// _mm_cvttps_epi32: truncation toward zero, INT32_MIN for NaN and for
// values outside the 32-bit range, so that no NaN reaches a C++ conversion.
[[gnu::always_inline]] inline std::int32_t cvtt_ps(float v) {
  if (!(v >= -2147483648.0f && v < 2147483648.0f)) return INT32_MIN;
  return static_cast<std::int32_t>(v);
}

// Absolute value by clearing the sign bit, as the SSE forms do.
[[gnu::always_inline]] inline float abs_ps(float v) { return __builtin_fabsf(v); }

}  // namespace tessera::lanes
