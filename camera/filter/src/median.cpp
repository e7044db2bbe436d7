/*
 * Runs a 5x5 pseudo-median over a float plane: a median along each row of the window, then the
 * median of those row medians. The entry point checks its arguments, picks the portable or the SSE
 * form and notes the choice in the context before running it. The portable form works column by
 * column, and the SSE form borrows it for the columns at both ends.
 */
#include "median_internal.h"

namespace tessera::filter {

namespace {

// Whole vectors per row keep every row start 16-byte aligned, which the SSE form's aligned loads
// rely on.
bool sse_takes(std::int32_t width, std::int32_t height) { return width % 4 == 0 && width >= 4 && height >= 4; }

}  // namespace

void median_column_scalar(std::int64_t width, std::int64_t height, const float* in, float* out, std::int64_t x) {
  // At the left edge, x = 0 leaves columns 0 to 2, so three values.
  const std::int64_t first = x >= 2 ? x - 2 : 0;
  const std::int64_t last = x + 2 < width ? x + 2 : width - 1;
  const auto row_median = [&](std::int64_t y) {
    float values[5];
    int n = 0;
    for (std::int64_t column = first; column <= last; ++column) values[n++] = in[y * width + column];
    return median_of(values, n);
  };
  median_column_pass<float>(height, row_median, [&](std::int64_t y, float value) { out[y * width + x] = value; });
}

tsfilter_status_t median_filter_scalar(std::int32_t width, std::int32_t height, const float* in, float* out) {
  for (std::int64_t x = 0; x < width; ++x) median_column_scalar(width, height, in, out, x);
  return TSFILTER_SUCCESS;
}

}  // namespace tessera::filter

using namespace tessera::filter;

tsfilter_status_t tsfilter_median_filter(tsfilter_context_t context, const float* in, float* out) {
  constexpr const char* entry = "tsfilter_median_filter";
  auto* record = record_of(context);
  if (record == nullptr || in == nullptr || out == nullptr) return refuse(entry, TSFILTER_INVALID_PARAMETER);
  const auto count = plane_element_count(record->width, record->height);
  if (!count) return refuse(entry, TSFILTER_INVALID_PARAMETER);
  if (*count == 0) return TSFILTER_SUCCESS;
  if (record->simd_enabled == 0 || !sse_takes(record->width, record->height)) {
    record->last_form = TSFILTER_FORM_PORTABLE;
    return median_filter_scalar(record->width, record->height, in, out);
  }
  // Checked only on the SSE route; the portable form takes buffers of any alignment.
  if (!is_aligned16(in) || !is_aligned16(out)) return refuse(entry, TSFILTER_UNALIGNED_BUFFER);
  // No AVX2 form: an AVX2 context runs the SSE one.
  record->last_form = TSFILTER_FORM_SSE;
  return median_filter_sse(record->width, record->height, in, out);
}
