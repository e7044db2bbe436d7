/*
 * Cleans a 16-bit depth plane in separate steps that read one plane and write another, except the
 * normal-based step, which edits its plane in place. The 3 x 3 steps share one path: for_rows
 * hands out row bands and copies the first and last row, window_step copies the end pixels of the
 * rows between, and the lambdas passed in decide the rest in groups or singly. kill_flying uses
 * for_rows directly, because its groups begin at the row start on aligned addresses. The bilateral
 * step reads a bordered copy kept in its state, so it also filters the pixels at the image edge.
 * Group and pixel code must decide alike down to the order of float operations, so a change to one
 * needs the same change in the other.
 */
#include "depth_cleanup.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "depth_codes.h"
#include "lane_rules.h"
#include "tq/race_annotations.h"
#include "tq/simd_lanes.h"

namespace tessera {
namespace {

using ts::camera_geometry::point3;

// pixel_density counts every value from here up as bad. It tests 32001 separately, so the
// saturated marker 32002 stays out of the count.
constexpr std::int32_t first_code = depth_code::fill_target;

using sse = tq::simd::sse_lanes;

// The rows of `in` in the runner's row bands: the first and last row are
// copied to `out`, every other row goes to interior_row(row start). A step
// that reads only `in` gives the one band's result.
template <typename T, typename Row>
void for_rows(image_view<const T> in, image_view<T> out, const tsfilter_band_runner_t& bands, Row interior_row) {
  const std::uint64_t width = in.width, height = in.height;
  // Without this, the width - 1 in the row callbacks would wrap on an empty plane.
  if (width == 0 || height == 0) return;
  run_row_bands(bands, static_cast<std::int32_t>(height), [&](std::int32_t, std::int32_t first, std::int32_t end) {
    for (auto y = static_cast<std::uint64_t>(first); y < static_cast<std::uint64_t>(end); ++y) {
      const std::uint64_t row = y * width;
      // A plane of one or two rows has no interior and is copied whole. Every row that reaches
      // interior_row therefore has a row above and below it, which the windows rely on.
      if (y == 0 || y + 1 == height) {
        std::copy(in.data + row, in.data + row + width, out.data + row);
      } else {
        interior_row(row);
      }
    }
  });
}

// What the row starting at `row` and the rows either side of it span, and
// the row alone, for the thread checker.
template <typename T>
[[gnu::always_inline]] inline void reads_window_rows(const T* plane, std::uint64_t row, std::uint64_t width) {
  // The range starts one row above `row`, so this may be called for interior rows only.
  tq::race_annotations::reads(plane + row - width, 3 * width * sizeof(T));
}
template <typename T>
[[gnu::always_inline]] inline void writes_row(T* plane, std::uint64_t row, std::uint64_t width) {
  tq::race_annotations::writes(plane + row, width * sizeof(T));
}

// A 3 x 3 window step: the outer rows and columns stay as they are; of the
// interior rows group(index) takes runs of `group_width` interior pixels
// when `grouped`, and pixel(index) the rest of the row. Both are always
// inlined into the row, which announces to the thread checker the windows'
// rows of `in` and of `also_read` (a depth plane the step reads alike, or
// null) and the row of `out` it writes.
template <std::uint64_t group_width, typename T, typename Group, typename Pixel>
void window_step(image_view<const T> in, image_view<T> out, const tsfilter_band_runner_t& bands, bool grouped,
                 Group group, Pixel pixel, const std::uint16_t* also_read = nullptr) {
  const std::uint64_t width = in.width;
  for_rows(in, out, bands, [&](std::uint64_t row) TQ_RANGES_ANNOUNCED {
    reads_window_rows(in.data, row, width);
    if (also_read != nullptr) reads_window_rows(also_read, row, width);
    writes_row(out.data, row, width);
    // The end pixels have no full window and are copied. In a plane one pixel wide both lines
    // write the same pixel, and the loops below do not run.
    out.data[row] = in.data[row];
    out.data[row + width - 1] = in.data[row + width - 1];
    std::uint64_t x = 1;
    // The strict comparison keeps the right neighbour of a group's last pixel inside the row. With
    // width 20 and groups of 8, groups start at 1 and 9; the next would start at 17 and fail 25 <
    // 20, so pixels 17 and 18 are done singly and 19 is the copied end.
    if (grouped)
      for (; x + group_width < width; x += group_width) group(row + x);
    for (; x + 1 < width; ++x) pixel(row + x);
  });
}

// ---- bilateral -------------------------------------------------------------

// cvttps2dq followed by the saturation of packssdw.
std::int16_t truncate_saturated(float value) {
  // Truncation goes toward zero and the clamp then limits the range: -2.9 gives -2, and 40000.7
  // gives 40000 and then 32767.
  return static_cast<std::int16_t>(std::clamp<std::int32_t>(lanes::cvtt_ps(value), INT16_MIN, INT16_MAX));
}

// The centre decides before the average does: a saturated or invalid centre keeps its marker
// whatever its neighbours gave. A result of 0, which is also what a window without usable taps
// yields, becomes invalid.
std::uint16_t bilateral_output(std::int32_t centre, std::int16_t result) {
  if (centre == depth_code::signed_saturated) return depth_code::signed_saturated;
  if (centre == depth_code::signed_invalid || result == 0) return depth_code::signed_invalid;
  return static_cast<std::uint16_t>(result);
}

// Averages the taps around `centre`, which must point into the padded plane, since the tap offsets
// are applied to it directly. A tap's weight is its spatial weight times s / (delta * delta + s),
// with s the squared range sigma. For s = 100, a tap that differs by 10 keeps 0.5 of its spatial
// weight and one that differs by 30 keeps 0.1, so depth edges are not smeared.
std::uint16_t bilateral_pixel(const bilateral_state& state, const std::uint16_t* centre) {
  const std::int32_t c = static_cast<std::int16_t>(*centre);
  const float* weights = state.spatial_weights.data();
  float weight_sum = 0.0f, weighted_sum = 0.0f;
  for (std::size_t j = 0; j < state.tap_offsets.size(); ++j) {
    const std::int32_t v = static_cast<std::int16_t>(centre[state.tap_offsets[j]]);
    // The difference wraps to 16 bits as _mm_sub_epi16 does. A wrapped -32768 becomes 32768 here,
    // because std::abs works on int; the group form reaches the same number by widening without
    // sign.
    const float delta = static_cast<float>(std::abs(static_cast<std::int16_t>(c - v)));
    // Division first, then the spatial weight: the group form uses this order too, and another
    // order could round differently.
    float w = state.range_sigma_squared / (delta * delta + state.range_sigma_squared) * weights[j];
    if (v == depth_code::signed_invalid || v == depth_code::signed_saturated) w = 0.0f;
    weight_sum += w;
    weighted_sum += w * static_cast<float>(v);
  }
  // With a weight sum of zero the division would give NaN, so the result is set to 0, which
  // bilateral_output turns into the invalid marker.
  const float result = weight_sum > 0.0f ? weighted_sum / weight_sum : 0.0f;
  return bilateral_output(c, truncate_saturated(result));
}

// Does bilateral_pixel's work for eight pixels at once. The 16-bit lanes are split into a low and
// a high half, because the weights and sums need 32-bit floats, and the halves are packed together
// again at the end.
void bilateral_group_sse(const bilateral_state& state, const std::uint16_t* centre, std::uint16_t* out) {
  const __m128i c = sse::load(centre);
  const __m128i invalid = _mm_set1_epi16(depth_code::signed_invalid),
                saturated = _mm_set1_epi16(depth_code::signed_saturated);
  const __m128 sigma2 = _mm_set1_ps(state.range_sigma_squared);
  __m128 weight_sum[2] = {_mm_setzero_ps(), _mm_setzero_ps()};
  __m128 weighted_sum[2] = {_mm_setzero_ps(), _mm_setzero_ps()};
  for (std::size_t j = 0; j < state.tap_offsets.size(); ++j) {
    const __m128i v = sse::load(centre + state.tap_offsets[j]);
    const __m128i delta = _mm_abs_epi16(_mm_sub_epi16(c, v));  // |int16(c - v)| as unsigned 16-bit
    // The andnot with all ones is a plain NOT: a lane is all ones where the tap is neither 32001
    // nor 32002.
    const __m128i valid =
        _mm_andnot_si128(_mm_or_si128(_mm_cmpeq_epi16(v, invalid), _mm_cmpeq_epi16(v, saturated)), _mm_set1_epi32(-1));
    const __m128 spatial = _mm_set1_ps(state.spatial_weights[j]);
    // The delta is widened without sign because _mm_abs_epi16 leaves -32768 as 0x8000, which has
    // to read as 32768. Values and masks are widened with sign, so that a 16-bit mask of ones
    // fills its 32-bit lane.
    const __m128i halves_delta[2] = {_mm_cvtepu16_epi32(delta), _mm_cvtepu16_epi32(_mm_srli_si128(delta, 8))};
    const __m128i halves_value[2] = {sse::widen_low(v), sse::widen_high(v)};
    const __m128i halves_valid[2] = {sse::widen_low(valid), sse::widen_high(valid)};
    for (int h = 0; h < 2; ++h) {
      const __m128 d = _mm_cvtepi32_ps(halves_delta[h]);
      __m128 w = _mm_mul_ps(_mm_div_ps(sigma2, _mm_add_ps(_mm_mul_ps(d, d), sigma2)), spatial);
      // Masking the weight to +0.0 takes a marker tap out of both sums, like w = 0.0f in
      // bilateral_pixel.
      w = _mm_and_ps(w, _mm_castsi128_ps(halves_valid[h]));
      weight_sum[h] = _mm_add_ps(weight_sum[h], w);
      weighted_sum[h] = _mm_add_ps(weighted_sum[h], _mm_mul_ps(w, _mm_cvtepi32_ps(halves_value[h])));
    }
  }
  __m128i truncated[2];
  for (int h = 0; h < 2; ++h) {
    const __m128 positive = _mm_cmpgt_ps(weight_sum[h], _mm_setzero_ps());
    // Lanes with no weight divide 0 by 0; the AND with `positive` replaces that NaN by 0 before
    // the conversion.
    truncated[h] = _mm_cvttps_epi32(_mm_and_ps(_mm_div_ps(weighted_sum[h], weight_sum[h]), positive));
  }
  // The pack saturates to the signed 16-bit range, which matches the clamp in truncate_saturated.
  const __m128i result = _mm_packs_epi32(truncated[0], truncated[1]);
  const __m128i to_invalid = _mm_or_si128(_mm_cmpeq_epi16(c, invalid), _mm_cmpeq_epi16(result, _mm_setzero_si128()));
  __m128i output = _mm_blendv_epi8(result, invalid, to_invalid);
  // The saturated blend has to come last: a saturated centre whose result is 0 is also in
  // `to_invalid`, and bilateral_output tests for saturation first.
  output = _mm_blendv_epi8(output, saturated, _mm_cmpeq_epi16(c, saturated));
  sse::store(out, output);
}

// ---- kill flying -----------------------------------------------------------

[[gnu::always_inline]] inline bool flying_pair(std::int32_t d, std::int32_t a, std::int32_t b, std::int32_t threshold) {
  // Both differences must exceed the threshold, so a pixel on the edge of a surface stays as long
  // as one neighbour is close. Markers are compared as plain numbers: a depth of 2000 between two
  // 32001 neighbours is flagged. Only a pair that is saturated on both sides is exempt.
  return std::abs(d - a) > threshold && std::abs(d - b) > threshold &&
         !(a == depth_code::signed_saturated && b == depth_code::signed_saturated);
}

[[gnu::always_inline]] inline bool confidence_jump(float c, float a, float b, float limit) {
  return lanes::abs_ps(c - a) >= limit && lanes::abs_ps(c - b) >= limit;
}

// Decides one interior pixel: a depth jump along the column or the row flags it, and the
// confidences may then clear the flag. The neighbours are read straight from `in` at i - width, i
// + width, i - 1 and i + 1, so all four must exist.
[[gnu::always_inline]] inline std::uint16_t kill_flying_pixel(const std::uint16_t* in, const float* confidence,
                                                              std::size_t i, std::size_t width,
                                                              const kill_flying_settings& settings,
                                                              std::uint16_t code) {
  const std::int32_t d = depth_code::signed_at(in, i);
  if (d >= depth_code::signed_invalid) return in[i];
  // With the default settings a depth of 2999 uses 30 and a depth of 3000 uses 50. At 2000,
  // neighbours of 2031 and 1969 flag the pixel, while 2030 and 1969 do not.
  const std::int32_t threshold =
      d < settings.max_close_range_distance ? settings.max_delta_depth_close : settings.max_delta_depth_far;
  const bool flagged =
      flying_pair(d, depth_code::signed_at(in, i - width), depth_code::signed_at(in, i + width), threshold) ||
      flying_pair(d, depth_code::signed_at(in, i - 1), depth_code::signed_at(in, i + 1), threshold);
  if (!flagged) return in[i];
  const float limit = settings.max_delta_confidence;
  // A limit of 0 switches this test off. Otherwise a flagged pixel is kept unless its confidence
  // also jumps from both neighbours on some axis, which need not be the axis of the depth jump.
  if (limit != 0.0f && !confidence_jump(confidence[i], confidence[i - width], confidence[i + width], limit) &&
      !confidence_jump(confidence[i], confidence[i - 1], confidence[i + 1], limit))
    return in[i];
  return code;
}

[[gnu::always_inline]] inline __m128 absolute_difference(__m128 a, __m128 b) {
  // -0.0f has only the sign bit set, so the andnot clears the sign and leaves the absolute value.
  return _mm_andnot_ps(_mm_set1_ps(-0.0f), _mm_sub_ps(a, b));
}

// The flag masks of four pixels in 32-bit lanes.
[[gnu::always_inline]] inline __m128i flying_pair4(__m128i d, __m128i a, __m128i b, __m128i threshold) {
  // The lanes are 32 bits wide so that the differences cannot wrap: -32768 - 32001 is -64769,
  // which does not fit in 16 bits.
  const __m128i saturated = _mm_set1_epi32(depth_code::signed_saturated);
  const __m128i far_a = _mm_cmpgt_epi32(_mm_abs_epi32(_mm_sub_epi32(d, a)), threshold);
  const __m128i far_b = _mm_cmpgt_epi32(_mm_abs_epi32(_mm_sub_epi32(d, b)), threshold);
  const __m128i both_saturated = _mm_and_si128(_mm_cmpeq_epi32(a, saturated), _mm_cmpeq_epi32(b, saturated));
  return _mm_andnot_si128(both_saturated, _mm_and_si128(far_a, far_b));
}

[[gnu::always_inline]] inline __m128 confidence_jump4(__m128 c, __m128 a, __m128 b, __m128 limit) {
  return _mm_and_ps(_mm_cmpge_ps(absolute_difference(c, a), limit), _mm_cmpge_ps(absolute_difference(c, b), limit));
}

// The four-lane form of kill_flying_pixel, returning masks instead of values. The depths arrive
// already widened, while `confidence` points at the first of the four pixels and its neighbours
// are loaded here.
[[gnu::always_inline]] inline __m128i kill_flying_mask4(__m128i d, __m128i up, __m128i down, __m128i left,
                                                        __m128i right, const float* confidence, std::size_t width,
                                                        const kill_flying_settings& settings) {
  const __m128i close = _mm_cmplt_epi32(d, _mm_set1_epi32(settings.max_close_range_distance));
  const __m128i threshold = _mm_blendv_epi8(_mm_set1_epi32(settings.max_delta_depth_far),
                                            _mm_set1_epi32(settings.max_delta_depth_close), close);
  __m128i flagged = _mm_or_si128(flying_pair4(d, up, down, threshold), flying_pair4(d, left, right, threshold));
  // The confidence plane is read only when the limit is in use, in step with kill_flying, which
  // announces those reads under the same condition.
  if (settings.max_delta_confidence != 0.0f) {
    const __m128 limit = _mm_set1_ps(settings.max_delta_confidence);
    const __m128 c = _mm_loadu_ps(confidence);
    const __m128 jump =
        _mm_or_ps(confidence_jump4(c, _mm_loadu_ps(confidence - width), _mm_loadu_ps(confidence + width), limit),
                  confidence_jump4(c, _mm_loadu_ps(confidence - 1), _mm_loadu_ps(confidence + 1), limit));
    flagged = _mm_and_si128(flagged, _mm_castps_si128(jump));
  }
  // Applied last, this keeps centres of 32001 and above unchanged, as the early return in
  // kill_flying_pixel does.
  const __m128i valid = _mm_cmplt_epi32(d, _mm_set1_epi32(depth_code::signed_invalid));
  return _mm_and_si128(flagged, valid);
}

// Eight pixels of a row whose width is a multiple of 8; `in` and `out` at
// the group are 16-byte aligned.
[[gnu::always_inline]] inline void kill_flying_group_sse(const std::uint16_t* in, const float* confidence,
                                                         std::uint16_t* out, std::size_t width,
                                                         const kill_flying_settings& settings, std::uint16_t code) {
  // The aligned loads depend on kill_flying's checks: the plane starts on 16 bytes and a row of 8n
  // pixels spans 16n bytes, so the same column is aligned in the rows above and below too.
  const __m128i centre = _mm_load_si128(reinterpret_cast<const __m128i*>(in));
  const __m128i up = _mm_load_si128(reinterpret_cast<const __m128i*>(in - width));
  const __m128i down = _mm_load_si128(reinterpret_cast<const __m128i*>(in + width));
  // For the first group of a row, in - 1 is the last pixel of the row above, and for the last
  // group, in + 1 runs on into the row below. Both lie inside the plane because the row is
  // interior; the end pixels decided with them are overwritten by the caller.
  const __m128i left = sse::load(in - 1), right = sse::load(in + 1);
  const __m128i low = kill_flying_mask4(sse::widen_low(centre), sse::widen_low(up), sse::widen_low(down),
                                        sse::widen_low(left), sse::widen_low(right), confidence, width, settings);
  const __m128i high =
      kill_flying_mask4(sse::widen_high(centre), sse::widen_high(up), sse::widen_high(down), sse::widen_high(left),
                        sse::widen_high(right), confidence + 4, width, settings);
  // Packing turns the 32-bit masks 0 and -1 into the 16-bit masks 0 and -1, one for each pixel.
  const __m128i coded =
      _mm_blendv_epi8(centre, _mm_set1_epi16(static_cast<std::int16_t>(code)), _mm_packs_epi32(low, high));
  _mm_store_si128(reinterpret_cast<__m128i*>(out), coded);
}

bool is_aligned16(const void* p) { return reinterpret_cast<std::uintptr_t>(p) % 16 == 0; }

// ---- hole filling ----------------------------------------------------------

// Lanes whose value lies below `limit` (a 16-bit limit above the signed
// range takes every value).
[[gnu::always_inline]] inline __m128i below_mask(__m128i v, std::uint16_t limit) {
  // Cast to 16 bits, a limit of 40000 would become -25536 and nearly no lane would lie below it.
  // The portable code compares as 32-bit numbers, where every depth is below 40000.
  if (limit > INT16_MAX) return _mm_set1_epi32(-1);
  return _mm_cmplt_epi16(v, _mm_set1_epi16(static_cast<std::int16_t>(limit)));
}

// Counts over all nine pixels, the centre included, and compares them as signed numbers. The index
// must be an interior one, since i - width - 1 is unsigned and would wrap.
[[gnu::always_inline]] inline std::int32_t count_below(const std::uint16_t* depth, std::size_t i, std::size_t width,
                                                       std::int32_t limit) {
  std::int32_t count = 0;
  for (std::size_t r = i - width; r <= i + width; r += width)
    for (std::size_t k = r - 1; k <= r + 1; ++k) count += depth_code::signed_at(depth, k) < limit ? 1 : 0;
  return count;
}

// With an invalid value of 32001 the codes above 32002 are holes as well, so they can be filled; a
// saturated pixel cannot.
[[gnu::always_inline]] inline bool is_hole(std::int32_t depth, std::int32_t invalid_value) {
  return depth >= invalid_value && depth != depth_code::signed_saturated;
}

// Counts below the limit in negative 16-bit lanes; the window is filled
// where that count reaches `needed` (clamped to 0..10, which decides alike).
[[gnu::always_inline]] inline __m128i enough_valid(__m128i negative_count, std::int32_t needed) {
  // The counts run from 0 to -9, so a larger count is a smaller number. With needed = 5, six valid
  // pixels give -6, which is not above -5, and the lane is filled; four give -4 and it is not. A
  // bound of -10 is out of reach for nine pixels, and the clamp keeps large settings from wrapping
  // in the cast.
  const std::int16_t bound = static_cast<std::int16_t>(needed < 0 ? 0 : needed > 10 ? -10 : -needed);
  return _mm_andnot_si128(_mm_cmpgt_epi16(negative_count, _mm_set1_epi16(bound)), _mm_set1_epi32(-1));
}

// The hole and window decision of eight depth pixels as 16-bit masks.
[[gnu::always_inline]] inline __m128i hole_mask_sse(const std::uint16_t* depth, std::size_t width, std::int32_t needed,
                                                    std::uint16_t invalid_value) {
  const __m128i centre = sse::load(depth);
  const __m128i hole =
      _mm_andnot_si128(_mm_or_si128(below_mask(centre, invalid_value),
                                    _mm_cmpeq_epi16(centre, _mm_set1_epi16(depth_code::signed_saturated))),
                       _mm_set1_epi32(-1));
  if (_mm_testz_si128(hole, hole)) return hole;  // most groups hold no hole
  __m128i negative_count = _mm_setzero_si128();
  // Each mask lane is -1 where the pixel is valid, so adding the masks of the nine window
  // positions counts downward in every lane.
  for (const std::uint16_t* r = depth - width; r <= depth + width; r += width)
    for (const std::uint16_t* k = r - 1; k <= r + 1; ++k)
      negative_count = _mm_add_epi16(negative_count, below_mask(sse::load(k), invalid_value));
  return _mm_and_si128(hole, enough_valid(negative_count, needed));
}

template <typename Reduce>
[[gnu::always_inline]] inline __m128i window_reduce_sse(const std::uint16_t* p, std::size_t width, Reduce reduce) {
  // The centre is reduced twice, here and in the loop, which changes nothing for a minimum or a
  // maximum.
  __m128i result = sse::load(p);
  for (const std::uint16_t* r = p - width; r <= p + width; r += width)
    for (const std::uint16_t* k = r - 1; k <= r + 1; ++k) result = reduce(result, sse::load(k));
  return result;
}

// The comparison is signed to agree with _mm_min_epi16. Markers are near the top of that range, so
// an ordinary depth in the window wins over them.
constexpr auto smaller_depth = [](std::uint16_t a, std::uint16_t b) __attribute__((always_inline)) {
  return static_cast<std::int16_t>(a) < static_cast<std::int16_t>(b) ? a : b;
};
// Confidences are compared without sign, as _mm_max_epu16 does, so 40000 counts as larger than
// 30000.
constexpr auto larger_confidence = [](std::uint16_t a, std::uint16_t b) __attribute__((always_inline)) {
  return a > b ? a : b;
};

template <typename Reduce>
[[gnu::always_inline]] inline std::uint16_t window_reduce(const std::uint16_t* p, std::size_t i, std::size_t width,
                                                          Reduce reduce) {
  std::uint16_t result = p[i];
  for (std::size_t r = i - width; r <= i + width; r += width)
    for (std::size_t k = r - 1; k <= r + 1; ++k) result = reduce(result, p[k]);
  return result;
}

// ---- median ----------------------------------------------------------------

template <typename T, typename Min, typename Max>
[[gnu::always_inline]] inline T median3(T a, T b, T c, Min min, Max max) {
  // Clamps c between the smaller and the larger of a and b. For 5, 9 and 7: max(5, 7) is 7 and
  // min(9, 7) is 7; with c = 3 the result is 5, and with c = 12 it is 9. Keep the argument order,
  // because minps and maxps return their second operand when one is NaN.
  return min(max(a, b), max(min(a, b), c));
}

// The median of the three row medians of the window around index i; `load`
// reads one pixel (or one group) at an index.
template <typename Load, typename Min, typename Max>
[[gnu::always_inline]] inline auto median_window(Load load, std::uint64_t i, std::uint64_t width, Min min, Max max) {
  const auto row = [&](std::uint64_t k) __attribute__((always_inline)) {
    return median3(load(k - 1), load(k), load(k + 1), min, max);
  };
  // This is not always the median of the nine values: rows (1, 2, 9), (3, 4, 8) and (5, 6, 7) have
  // the medians 2, 4 and 6 and give 4, while the true median is 5.
  return median3(row(i - width), row(i), row(i + width), min, max);
}

// The portable median reads depths as signed numbers and floats as minps
// and maxps compare them.
[[gnu::always_inline]] inline std::int16_t as_number(std::uint16_t depth) { return static_cast<std::int16_t>(depth); }
// The float overloads pass the value through, so that median_plane can use one piece of code for
// both pixel types.
[[gnu::always_inline]] inline float as_number(float value) { return value; }
[[gnu::always_inline]] inline std::uint16_t from_number(std::int16_t depth) {
  return static_cast<std::uint16_t>(depth);
}
[[gnu::always_inline]] inline float from_number(float value) { return value; }
[[gnu::always_inline]] inline std::int16_t number_min(std::int16_t a, std::int16_t b) { return a < b ? a : b; }
[[gnu::always_inline]] inline std::int16_t number_max(std::int16_t a, std::int16_t b) { return a < b ? b : a; }
[[gnu::always_inline]] inline float number_min(float a, float b) { return lanes::min_ps(a, b); }
[[gnu::always_inline]] inline float number_max(float a, float b) { return lanes::max_ps(a, b); }

[[gnu::always_inline]] inline void median_group_sse(const std::uint16_t* in, std::uint16_t* out, std::uint64_t i,
                                                    std::uint64_t width) {
  // Each load takes eight consecutive pixels from index k, so lane n of the result is the median
  // around pixel i + n and no shuffling is needed.
  const auto load = [&](std::uint64_t k) __attribute__((always_inline)) { return sse::load(in + k); };
  const auto min = [](__m128i a, __m128i b) __attribute__((always_inline)) { return _mm_min_epi16(a, b); };
  const auto max = [](__m128i a, __m128i b) __attribute__((always_inline)) { return _mm_max_epi16(a, b); };
  sse::store(out + i, median_window(load, i, width, min, max));
}

[[gnu::always_inline]] inline void median_group_sse(const float* in, float* out, std::uint64_t i, std::uint64_t width) {
  const auto load = [&](std::uint64_t k) __attribute__((always_inline)) { return _mm_loadu_ps(in + k); };
  const auto min = [](__m128 a, __m128 b) __attribute__((always_inline)) { return _mm_min_ps(a, b); };
  const auto max = [](__m128 a, __m128 b) __attribute__((always_inline)) { return _mm_max_ps(a, b); };
  _mm_storeu_ps(out + i, median_window(load, i, width, min, max));
}

// `group_width` has to equal the number of pixels median_group_sse stores for T, 8 for 16-bit
// depths and 4 for floats; a larger value would leave pixels unwritten.
template <std::uint64_t group_width, typename T>
void median_plane(image_view<const T> in, image_view<T> out, bool use_sse, const tsfilter_band_runner_t& bands) {
  using number = decltype(as_number(T{}));
  window_step<group_width>(
      in, out, bands, use_sse,
      [&](std::uint64_t i) __attribute__((always_inline)) { median_group_sse(in.data, out.data, i, in.width); },
      [&](std::uint64_t i) __attribute__((always_inline)) {
        const auto load = [&](std::uint64_t k) __attribute__((always_inline)) { return as_number(in.data[k]); };
        const auto min = [](number a, number b) __attribute__((always_inline)) { return number_min(a, b); };
        const auto max = [](number a, number b) __attribute__((always_inline)) { return number_max(a, b); };
        out.data[i] = from_number(median_window(load, i, in.width, min, max));
      });
}

}  // namespace

// The image is first copied into the middle of the padded plane and then filtered from there. The
// border is not written here, so a tap that reaches past the image edge reads what the state holds
// in it. The tap offsets must match the padded width and stay within the border.
void bilateral_filter(bilateral_state& state, image_view<const std::uint16_t> in, image_view<std::uint16_t> out,
                      bool use_sse) {
  const std::uint64_t width = in.width, height = in.height;
  const std::uint64_t padded_width = state.padded_depth.width();
  for (std::uint64_t y = 0; y < height; ++y)
    std::copy(in.data + y * width, in.data + (y + 1) * width,
              state.padded_depth.data() + (y + state.border) * padded_width + state.border);
  // This has to be a second loop, since a pixel's taps may lie in rows below it that must already
  // be copied.
  for (std::uint64_t y = 0; y < height; ++y) {
    const std::uint16_t* centre = state.padded_depth.data() + (y + state.border) * padded_width + state.border;
    std::uint16_t* row = out.data + y * width;
    std::uint64_t x = 0;
    // Groups may run up to the last pixel, as the border supplies the neighbours. With width 20,
    // groups start at 0 and 8 and pixels 16 to 19 are done singly.
    if (use_sse)
      for (; x + 8 <= width; x += 8) bilateral_group_sse(state, centre + x, row + x);
    for (; x < width; ++x) row[x] = bilateral_pixel(state, centre + x);
  }
}

std::int32_t kill_flying(image_view<const std::uint16_t> in, image_view<const float> confidence,
                         image_view<std::uint16_t> out, const kill_flying_settings& settings, std::uint16_t code,
                         bool use_sse, const tsfilter_band_runner_t& bands) {
  const std::uint64_t width = in.width;
  if (in.count == 0) return 0;
  const bool eight_wide = width % 8 == 0;
  // The check does not look at `use_sse`, so both forms report the same status for the same
  // planes. It comes before any row is touched, so a return of 2 leaves `out` as it was.
  if (eight_wide && (!is_aligned16(in.data) || !is_aligned16(out.data))) return 2;
  // Each row announces its windows' rows and the row it writes to the
  // thread checker; the confidences' only when they are compared.
  for_rows(in, out, bands, [&](std::uint64_t row) TQ_RANGES_ANNOUNCED {
    reads_window_rows(in.data, row, width);
    if (settings.max_delta_confidence != 0.0f) reads_window_rows(confidence.data, row, width);
    writes_row(out.data, row, width);
    if (eight_wide && use_sse) {
      // Whole groups from the row start; the two end pixels are put back.
      for (std::uint64_t x = 0; x < width; x += 8)
        kill_flying_group_sse(in.data + row + x, confidence.data + row + x, out.data + row + x, width, settings, code);
    } else {
      for (std::uint64_t x = 1; x + 1 < width; ++x)
        out.data[row + x] = kill_flying_pixel(in.data, confidence.data, row + x, width, settings, code);
    }
    // This must follow the groups, which also wrote the two end pixels, using neighbours from the
    // adjacent rows.
    out.data[row] = in.data[row];
    out.data[row + width - 1] = in.data[row + width - 1];
  });
  return 0;
}

// Builds every point first and only then writes codes, so a pixel killed early still serves as a
// neighbour with its original depth and the scan order does not matter. The outer rows and columns
// get a point but are never killed.
void normal_based_kill_flying(image_view<std::uint16_t> depth, const point3* rays, point3* point_cloud,
                              const normal_kill_flying_settings& settings, std::uint16_t code) {
  const std::uint64_t width = depth.width, height = depth.height;
  for (std::uint64_t i = 0; i < depth.count; ++i) {
    const float d = static_cast<float>(depth_code::signed_at(depth.data, i));
    // A marker is stored in all three coordinates, so that `marker` can recognise it by the
    // point's depth alone. A valid depth scaled by a unit ray does not grow, so it is not mistaken
    // for one.
    point_cloud[i] = d >= static_cast<float>(depth_code::signed_invalid)
                         ? point3{d, d, d}
                         : point3{d * rays[i].x, d * rays[i].depth, d * rays[i].y};
  }
  const auto marker = [](const point3& p) { return p.depth >= static_cast<float>(depth_code::signed_invalid); };
  const auto minus = [](const point3& a, const point3& b) { return point3{a.x - b.x, a.depth - b.depth, a.y - b.y}; };
  for (std::uint64_t y = 1; y + 1 < height; ++y) {
    for (std::uint64_t x = 1; x + 1 < width; ++x) {
      const std::uint64_t i = y * width + x;
      // With the default of 2500, a pixel at 2500 or beyond is left alone, which also passes over
      // the markers.
      if (!(depth_code::signed_at(depth.data, i) < settings.max_distance)) continue;
      const point3& centre = point_cloud[i];
      point3 left = point_cloud[i - 1], right = point_cloud[i + 1];
      point3 up = point_cloud[i - width], down = point_cloud[i + width];
      // With both neighbours missing on one axis there is no difference to take along it, so the
      // pixel keeps its depth.
      if ((marker(left) && marker(right)) || (marker(up) && marker(down))) continue;
      // The centre stands in for the one missing neighbour, which makes the difference one-sided
      // over a single pixel step.
      if (marker(left))
        left = centre;
      else if (marker(right))
        right = centre;
      if (marker(up))
        up = centre;
      else if (marker(down))
        down = centre;
      // Over (x, depth, y): a surface facing the camera gives a normal along
      // its ray, so a fronto-parallel wall has cos near 1.
      const point3 a = minus(down, up), b = minus(left, right);
      // The cross product of the vertical and the horizontal difference, perpendicular to both.
      // Swapping the operands of either difference would flip its sign, and the test below depends
      // on the sign.
      point3 normal{a.depth * b.y - a.y * b.depth, a.y * b.x - a.x * b.y, a.x * b.depth - a.depth * b.x};
      const float length = std::sqrt(normal.x * normal.x + normal.depth * normal.depth + normal.y * normal.y);
      // Equal or parallel differences give a zero vector, which must not be divided by its length.
      normal = length > 0.0f ? point3{normal.x / length, normal.depth / length, normal.y / length} : point3{};
      const float cosine = normal.x * rays[i].x + normal.depth * rays[i].depth + normal.y * rays[i].y;
      // Despite its name the setting is compared with a cosine: 0.2 corresponds to about 78
      // degrees between normal and ray. A negative cosine, such as -0.5, is below it and kills the
      // pixel too.
      if (settings.normal_max_angle > cosine) depth.data[i] = code;
    }
  }
}

void pixel_density(image_view<const std::uint16_t> in, image_view<std::uint16_t> out, std::int32_t max_bad_neighbors,
                   std::uint16_t code, const tsfilter_band_runner_t& bands) {
  // Signed, so that offsets such as -width - 1 are negative instead of wrapping.
  const std::ptrdiff_t width = static_cast<std::ptrdiff_t>(in.width);
  const auto bad = [](std::uint16_t value) __attribute__((always_inline)) {
    const std::int32_t d = static_cast<std::int16_t>(value);
    return d == depth_code::signed_invalid || d >= first_code ? 1 : 0;
  };
  // There is no group form: `grouped` is false, the group lambda is empty, and every interior
  // pixel goes through the second lambda.
  window_step<1>(
      in, out, bands, false,
      [](std::uint64_t) __attribute__((always_inline)){}, [&](std::uint64_t i) __attribute__((always_inline)) {
        const std::uint16_t* p = in.data + i;
        const std::int32_t bad_neighbors = bad(p[-width - 1]) + bad(p[-width]) + bad(p[-width + 1]) + bad(p[-1]) +
                                           bad(p[1]) + bad(p[width - 1]) + bad(p[width]) + bad(p[width + 1]);
        // A bad centre keeps its own marker or code. Otherwise, with a limit of 5, four bad
        // neighbours leave the pixel and five replace it.
        out.data[i] = bad(*p) || bad_neighbors < max_bad_neighbors ? *p : code;
      });
}

void fill_depth_holes(image_view<const std::uint16_t> in, image_view<std::uint16_t> out,
                      std::int32_t min_valid_neighbors, std::uint16_t invalid_value, bool use_sse,
                      const tsfilter_band_runner_t& bands) {
  const std::uint64_t width = in.width;
  window_step<8>(
      in, out, bands, use_sse,
      [&](std::uint64_t i) __attribute__((always_inline)) {
        const __m128i fill = hole_mask_sse(in.data + i, width, min_valid_neighbors, invalid_value);
        // Groups with nothing to fill are copied on, since `out` is a separate plane and needs
        // every pixel written.
        if (_mm_testz_si128(fill, fill)) return sse::store(out.data + i, sse::load(in.data + i));
        const __m128i smallest = window_reduce_sse(
            in.data + i, width,
            [](__m128i a, __m128i b) __attribute__((always_inline)) { return _mm_min_epi16(a, b); });
        sse::store(out.data + i, _mm_blendv_epi8(sse::load(in.data + i), smallest, fill));
      },
      [&](std::uint64_t i) __attribute__((always_inline)) {
        // The cheap test on the centre runs first, so the window is counted for holes only. For a
        // hole with the valid neighbours 900, 950 and 1000 and a minimum of 3, the count is just
        // reached and the pixel becomes 900.
        const bool fill = is_hole(depth_code::signed_at(in.data, i), invalid_value) &&
                          count_below(in.data, i, width, invalid_value) >= min_valid_neighbors;
        out.data[i] = fill ? window_reduce(in.data, i, width, smaller_depth) : in.data[i];
      });
}

// Pass the depth plane as it was before fill_depth_holes: once a hole has been filled it no longer
// tests as one, and its confidence would stay 0.
void fill_confidence_holes(image_view<const std::uint16_t> depth, image_view<const std::uint16_t> confidence_in,
                           image_view<std::uint16_t> confidence_out, std::int32_t min_valid_neighbors,
                           std::uint16_t invalid_value, bool use_sse, const tsfilter_band_runner_t& bands) {
  const std::uint64_t width = depth.width;
  window_step<8>(
      confidence_in, confidence_out, bands, use_sse,
      [&](std::uint64_t i) __attribute__((always_inline)) {
        const __m128i confidence = sse::load(confidence_in.data + i);
        const __m128i zero = _mm_cmpeq_epi16(confidence, _mm_setzero_si128());
        // Only zero confidences are replaced, so a hole that still has a confidence keeps it.
        const __m128i fill =
            _mm_and_si128(zero, hole_mask_sse(depth.data + i, width, min_valid_neighbors, invalid_value));
        if (_mm_testz_si128(fill, fill)) return sse::store(confidence_out.data + i, confidence);
        const __m128i largest = window_reduce_sse(
            confidence_in.data + i, width,
            [](__m128i a, __m128i b) __attribute__((always_inline)) { return _mm_max_epu16(a, b); });
        sse::store(confidence_out.data + i, _mm_blendv_epi8(confidence, largest, fill));
      },
      [&](std::uint64_t i) __attribute__((always_inline)) {
        const bool fill = confidence_in.data[i] == 0 && is_hole(depth_code::signed_at(depth.data, i), invalid_value) &&
                          count_below(depth.data, i, width, invalid_value) >= min_valid_neighbors;
        // The maximum runs over all nine confidences, including those of neighbours whose own
        // depth is invalid.
        confidence_out.data[i] =
            fill ? window_reduce(confidence_in.data, i, width, larger_confidence) : confidence_in.data[i];
      },
      depth.data);
}

void median_3x3(image_view<const std::uint16_t> in, image_view<std::uint16_t> out, bool use_sse,
                const tsfilter_band_runner_t& bands) {
  median_plane<8>(in, out, use_sse, bands);
}

void median_3x3(image_view<const float> in, image_view<float> out, bool use_sse, const tsfilter_band_runner_t& bands) {
  median_plane<4>(in, out, use_sse, bands);
}

}  // namespace tessera
