#pragma once

// Small SSE4.1 building blocks shared by the kernels: sign clearing, lane
// masks and the one-lane shifts used at the plane's ends.

#include <smmintrin.h>

#include <cstdint>

namespace tessera::filter::sse {

inline __m128 abs(__m128 v) { return _mm_and_ps(v, _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff))); }

inline __m128 all_lanes() { return _mm_castsi128_ps(_mm_set1_epi32(-1)); }
// Every lane but lane 0 (the pixel left of it lies outside the row).
inline __m128 without_first_lane() { return _mm_castsi128_ps(_mm_setr_epi32(0, -1, -1, -1)); }
// Every lane but lane 3 (the pixel right of it lies outside the row).
inline __m128 without_last_lane() { return _mm_castsi128_ps(_mm_setr_epi32(-1, -1, -1, 0)); }

// (0, v0, v1, v2): the left neighbours of a vector without loading the
// element before it; lane 0 is masked off by the caller.
inline __m128 shifted_right_neighbours_of_left(__m128 v) {
  return _mm_castsi128_ps(_mm_slli_si128(_mm_castps_si128(v), 4));
}
// (v1, v2, v3, 0): the right neighbours without loading past the vector.
inline __m128 shifted_left_neighbours_of_right(__m128 v) {
  return _mm_castsi128_ps(_mm_srli_si128(_mm_castps_si128(v), 4));
}

// Lane-wise a + (mask ? b : -0.0f): adding -0.0 leaves every value as it
// was, so a masked term is exactly the same as a skipped one.
inline __m128 add_where(__m128 a, __m128 b, __m128 mask) {
  return _mm_add_ps(a, _mm_blendv_ps(_mm_set1_ps(-0.0f), b, mask));
}

inline void prefetch_t2(const float* address) {
  _mm_prefetch(reinterpret_cast<const char*>(address), _MM_HINT_T2);
}

}  // namespace tessera::filter::sse
