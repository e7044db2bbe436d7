#pragma once

// Median filter: the separable 5x5 pseudo-median, portable and SSE.

#include <smmintrin.h>

#include "context_record.h"

namespace tessera::filter {

// Windows are clipped to the image, so any size from 1 x 1 works.
tsfilter_status_t median_filter_scalar(std::int32_t width, std::int32_t height, const float* in, float* out);
// Output column x of the portable rule.
void median_column_scalar(std::int64_t width, std::int64_t height, const float* in, float* out, std::int64_t x);
// Width a multiple of 4, width and height >= 4, 16-byte aligned input.
tsfilter_status_t median_filter_sse(std::int32_t width, std::int32_t height, const float* in, float* out);

// Selections from min/max only, with the operand order of SSE minps/maxps
// (the second operand wins on NaN), so both paths give the same bits.
inline float select_min(float a, float b) { return a < b ? a : b; }
inline float select_max(float a, float b) { return a > b ? a : b; }
inline __m128 select_min(__m128 a, __m128 b) { return _mm_min_ps(a, b); }
inline __m128 select_max(__m128 a, __m128 b) { return _mm_max_ps(a, b); }
inline float half_of(float a) { return a * 0.5f; }
inline __m128 half_of(__m128 a) { return _mm_mul_ps(a, _mm_set1_ps(0.5f)); }
inline float sum_of(float a, float b) { return a + b; }
inline __m128 sum_of(__m128 a, __m128 b) { return _mm_add_ps(a, b); }

// Median of the first n (1 to 5) values: one value itself, an even count
// the mean of the two middle values, an odd count the middle value.
template <class V>
V median_of(const V* v, int n) {
  switch (n) {
    case 1:
      return v[0];
    case 2:
      return half_of(sum_of(select_min(v[0], v[1]), select_max(v[0], v[1])));
    case 3:
      return select_max(select_min(v[0], v[1]), select_min(select_max(v[0], v[1]), v[2]));
    case 4: {
      const V low = select_max(select_min(v[0], v[1]), select_min(v[2], v[3]));
      const V high = select_min(select_max(v[0], v[1]), select_max(v[2], v[3]));
      return half_of(sum_of(select_min(low, high), select_max(low, high)));
    }
    default: {
      const V low = select_max(select_min(v[0], v[1]), select_min(v[2], v[3]));
      const V high = select_min(select_max(v[0], v[1]), select_max(v[2], v[3]));
      return select_max(select_min(low, high), select_min(select_max(low, high), v[4]));
    }
  }
}

// Column pass over a ring of five row medians: output row y is the median
// of the row medians of rows y - 2 .. y + 2 inside the image, each row
// median computed once.
template <class V, class RowMedian, class Store>
void median_column_pass(std::int64_t height, const RowMedian& row_median, const Store& store) {
  V ring[5];
  std::int64_t computed = 0;
  for (std::int64_t y = 0; y < height; ++y) {
    const std::int64_t first = y >= 2 ? y - 2 : 0;
    const std::int64_t last = y + 2 < height ? y + 2 : height - 1;
    for (; computed <= last; ++computed) ring[computed % 5] = row_median(computed);
    V window[5];
    int n = 0;
    for (std::int64_t row = first; row <= last; ++row) window[n++] = ring[row % 5];
    store(y, median_of(window, n));
  }
}

}  // namespace tessera::filter
