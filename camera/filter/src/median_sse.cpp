// SSE median: four output columns per step from five shifted row vectors;
// the two columns at each end go through the portable rule.

#include "median_internal.h"

namespace tessera::filter {

tsfilter_status_t median_filter_sse(std::int32_t width, std::int32_t height, const float* in, float* out) {
  const std::int64_t w = width;
  for (const std::int64_t x : {std::int64_t{0}, std::int64_t{1}, w - 2, w - 1})
    median_column_scalar(w, height, in, out, x);
  for (std::int64_t x0 = 0; x0 + 8 <= w; x0 += 4) {
    const auto row_median = [&](std::int64_t y) {
      const float* row = in + y * w + x0;
      const __m128 values[5] = {_mm_load_ps(row), _mm_loadu_ps(row + 1), _mm_loadu_ps(row + 2),
                                _mm_loadu_ps(row + 3), _mm_load_ps(row + 4)};
      return median_of(values, 5);
    };
    median_column_pass<__m128>(height, row_median,
                               [&](std::int64_t y, __m128 value) { _mm_storeu_ps(out + y * w + x0 + 2, value); });
  }
  return TSFILTER_SUCCESS;
}

}  // namespace tessera::filter
