/*
 * Sharpens the float confidence plane, rejects depths by confidence and reflectance, and finally
 * scales the confidence into 16 bits. Sharpening works from a clamped integer copy and a
 * summed-area table, both kept in the caller's state, so the cost of a box does not grow with the
 * kernel. The filter takes its thresholds and codes from make_confidence_filter_parameters. Filter
 * and scaling handle eight pixels a step in the SIMD forms and leave the remainder to a scalar
 * loop, so the scalar and lane versions of a rule must be changed together.
 */
#include "confidence_steps.h"

#include <smmintrin.h>

#include <algorithm>

#include "depth_codes.h"
#include "lane_rules.h"
#include "tq/race_annotations.h"

namespace tessera {

namespace {

constexpr float unusable_confidence = 65500.0f;

// A NaN fails the comparison and passes through unchanged.
float usable(float c) { return c > unusable_confidence ? 0.0f : c; }

// Sum of the inclusive table over columns x0..x1 and rows y0..y1 (all
// inside the plane).
float box_sum(const float* table, std::int32_t width, std::int32_t x0, std::int32_t y0, std::int32_t x1,
              std::int32_t y1) {
  const auto at = [&](std::int32_t x, std::int32_t y) {
    return x < 0 || y < 0
               ? 0.0f
               : table[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)];
  };
  // The strip left of the box and the strip above it are subtracted, and their common corner,
  // removed twice, is added back. A column or row of -1 reads as 0, so boxes touching the left or
  // top border need no special case.
  return at(x1, y1) - at(x0 - 1, y1) - at(x1, y0 - 1) + at(x0 - 1, y0 - 1);
}

// The order of the tests sets the priority: low confidence wins over high reflectance, which wins
// over dark. A depth of 2000 with confidence 100 has reflectance 100 x 2000 x 2000 x 1e-6 = 400. A
// NaN confidence fails all the comparisons and keeps its depth.
[[gnu::always_inline]] inline std::uint16_t confidence_code(std::uint16_t d, float c,
                                                            const confidence_filter_parameters& p) {
  if (d >= depth_code::invalid) return d;
  const float df = static_cast<float>(d);
  const float reflectance = c * df * df * 1e-6f;
  if (c < p.min_confidence) return p.low_confidence_code;
  if (reflectance > p.max_reflectance) return p.high_reflectance_code;
  if (df >= p.min_dark_pixel_distance && c <= p.min_dark_pixel_confidence && reflectance < p.min_reflectance &&
      c < p.min_reflectance_confidence) {
    return p.dark_pixel_code;
  }
  return d;
}

// Four pixels of the confidence filter as 32-bit lanes.
[[gnu::always_inline]] inline __m128i confidence_code_lanes(__m128i d, __m128 c,
                                                            const confidence_filter_parameters& p) {
  const __m128 df = _mm_cvtepi32_ps(d);
  // Multiplied in the same order as in confidence_code, since another grouping could round
  // differently and flip a threshold test.
  const __m128 reflectance = _mm_mul_ps(_mm_mul_ps(_mm_mul_ps(c, df), df), _mm_set1_ps(1e-6f));
  const __m128 low = _mm_cmplt_ps(c, _mm_set1_ps(p.min_confidence));
  const __m128 high = _mm_cmpgt_ps(reflectance, _mm_set1_ps(p.max_reflectance));
  const __m128 dark = _mm_and_ps(_mm_and_ps(_mm_cmpge_ps(df, _mm_set1_ps(p.min_dark_pixel_distance)),
                                            _mm_cmple_ps(c, _mm_set1_ps(p.min_dark_pixel_confidence))),
                                 _mm_and_ps(_mm_cmplt_ps(reflectance, _mm_set1_ps(p.min_reflectance)),
                                            _mm_cmplt_ps(c, _mm_set1_ps(p.min_reflectance_confidence))));
  // The blends run from the lowest priority to the highest, so a later one overwrites an earlier
  // one and the result matches the first return taken in confidence_code.
  __m128i out = _mm_blendv_epi8(d, _mm_set1_epi32(p.dark_pixel_code), _mm_castps_si128(dark));
  out = _mm_blendv_epi8(out, _mm_set1_epi32(p.high_reflectance_code), _mm_castps_si128(high));
  out = _mm_blendv_epi8(out, _mm_set1_epi32(p.low_confidence_code), _mm_castps_si128(low));
  // The depths were widened with zeros, so this signed comparison orders codes above 32767
  // correctly; lanes at 32001 or above get their input back.
  const __m128i valid = _mm_cmplt_epi32(d, _mm_set1_epi32(depth_code::invalid));
  return _mm_blendv_epi8(d, out, valid);
}

}  // namespace

void sharpen_confidence(float* confidence, const std::uint16_t* depth, sharpening_state& state,
                        const sharpening_parameters& p) {
  const std::int32_t width = state.width;
  const std::int32_t height = state.height;
  const std::size_t count = static_cast<std::size_t>(state.count);
  std::uint16_t* clamped = state.clamped_confidence.data();
  float* table = state.summed_area.data();
  const auto low = static_cast<float>(p.min_confidence);
  const auto high = static_cast<float>(p.max_confidence);
  for (std::size_t k = 0; k < count; ++k) {
    // A NaN becomes the upper bound, as the SSE minimum would make it.
    const float v = lanes::max_ps(lanes::min_ps(usable(confidence[k]), high), low);
    // The clamped copy stays fixed while the last loop overwrites confidence in place; otherwise a
    // pixel would see neighbours that are already sharpened. The fraction is dropped here, so the
    // table sums whole numbers.
    clamped[k] = static_cast<std::uint16_t>(v);
  }
  for (std::int32_t y = 0; y < height; ++y) {
    float row_sum = 0.0f;
    const std::size_t row = static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
    for (std::int32_t x = 0; x < width; ++x) {
      row_sum += static_cast<float>(clamped[row + static_cast<std::size_t>(x)]);
      // An entry is the sum of the row so far plus the entry directly above, which already covers
      // the rows before it.
      table[row + static_cast<std::size_t>(x)] =
          y == 0 ? row_sum : table[row - static_cast<std::size_t>(width) + static_cast<std::size_t>(x)] + row_sum;
    }
  }
  const std::int32_t k = p.kernel_size;
  // An even kernel reaches one pixel further right and down: size 4 gives h = 1 and columns x - 1
  // to x + 2.
  const std::int32_t h = (k - 1) / 2;
  const auto area = static_cast<float>(k * k);
  for (std::int32_t y = 0; y < height; ++y) {
    for (std::int32_t x = 0; x < width; ++x) {
      const std::size_t i = static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x);
      // A skipped pixel keeps its confidence exactly as it came in, without the cut at 65500 or
      // the floor at 0.
      if (static_cast<std::int16_t>(depth[i]) >= p.max_distance) continue;
      const std::int32_t x0 = x - h;
      const std::int32_t y0 = y - h;
      const std::int32_t x1 = x0 + k - 1;
      const std::int32_t y1 = y0 + k - 1;
      float box;
      if (x0 >= 0 && y0 >= 0 && x1 < width && y1 < height) {
        box = box_sum(table, width, x0, y0, x1, y1);
      } else {
        const std::int32_t cx0 = std::max(x0, 0);
        const std::int32_t cy0 = std::max(y0, 0);
        const std::int32_t cx1 = std::min(x1, width - 1);
        const std::int32_t cy1 = std::min(y1, height - 1);
        // The clipped sum is brought up to the full kernel area so that border pixels compare on
        // the same scale. For a 3 x 3 kernel at the image corner, four pixels summing to 400 have
        // mean 100 and count as a box of 900.
        const auto clipped_area = static_cast<float>((cx1 - cx0 + 1) * (cy1 - cy0 + 1));
        const float mean = lanes::max_ps(box_sum(table, width, cx0, cy0, cx1, cy1) / clipped_area, 0.0f);
        box = area * mean;
      }
      // The excess over the mean counts kernel-area times: with a 3 x 3 box of 900, a clamped
      // value of 120 and strength 10, the pixel gains (1080 - 900) / 10 = 18. A pixel below its
      // surroundings loses confidence by the same rule.
      const float sharpened = usable(confidence[i]) - (box - static_cast<float>(clamped[i]) * area) / p.strength;
      confidence[i] = lanes::max_ps(sharpened, 0.0f);
    }
  }
}

confidence_filter_parameters make_confidence_filter_parameters(const filter_preset_t& preset, float min_factor,
                                                               float max_factor, std::uint16_t invalid_value) {
  const auto& group = preset.confidence;
  confidence_filter_parameters p{};
  p.min_confidence = group.min_confidence;
  p.min_reflectance_confidence = group.min_reflectance_confidence;
  p.min_reflectance = group.min_reflectance;
  p.max_reflectance = group.max_reflectance;
  // The adaptive factors apply only where the preset enables them; otherwise the preset's limits
  // are used as they are.
  if (group.adaptive_min_reflectance_enabled) p.min_reflectance *= min_factor;
  if (group.adaptive_max_reflectance_enabled) p.max_reflectance *= max_factor;
  p.min_dark_pixel_distance = group.min_dark_pixel_distance;
  p.min_dark_pixel_confidence = group.min_dark_pixel_confidence;
  const bool categorize = preset.invalid_pixel_categorization.enabled;
  p.low_confidence_code = categorize ? depth_code::low_confidence : invalid_value;
  p.high_reflectance_code = categorize ? depth_code::high_reflectance : invalid_value;
  p.dark_pixel_code = categorize ? depth_code::dark : invalid_value;
  return p;
}

TQ_RANGES_ANNOUNCED void filter_by_confidence(std::uint16_t* depth, const float* confidence, std::size_t count,
                                              const confidence_filter_parameters& parameters, simd_form form) {
  tq::race_annotations::reads(depth, count * sizeof(std::uint16_t));
  tq::race_annotations::reads(confidence, count * sizeof(float));
  tq::race_annotations::writes(depth, count * sizeof(std::uint16_t));
  std::size_t k = 0;
  if (form != simd_form::portable) {
    // Eight depths are loaded before any is stored, so filtering in place is sound. Fewer than
    // eight remaining pixels are left to the scalar loop, which in the portable form handles the
    // whole plane.
    for (; k + 8 <= count; k += 8) {
      const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(depth + k));
      const __m128i low = confidence_code_lanes(_mm_cvtepu16_epi32(d), _mm_loadu_ps(confidence + k), parameters);
      const __m128i high =
          confidence_code_lanes(_mm_cvtepu16_epi32(_mm_srli_si128(d, 8)), _mm_loadu_ps(confidence + k + 4), parameters);
      // The lanes hold values from 0 to 65535, so the unsigned saturating pack changes none of
      // them.
      _mm_storeu_si128(reinterpret_cast<__m128i*>(depth + k), _mm_packus_epi32(low, high));
    }
  }
  for (; k < count; ++k) depth[k] = confidence_code(depth[k], confidence[k], parameters);
}

TQ_RANGES_ANNOUNCED void scale_confidence(float* confidence, std::uint16_t* out, std::size_t count, float scale_factor,
                                          simd_form form) {
  tq::race_annotations::reads(confidence, count * sizeof(float));
  tq::race_annotations::writes(confidence, count * sizeof(float));
  tq::race_annotations::writes(out, count * sizeof(std::uint16_t));
  std::size_t k = 0;
  if (form != simd_form::portable) {
    const __m128 scale = _mm_set1_ps(scale_factor);
    const __m128 limit = _mm_set1_ps(32767.0f);
    const __m128 half = _mm_set1_ps(0.5f);
    const __m128i low16 = _mm_set1_epi32(0xFFFF);
    for (; k + 8 <= count; k += 8) {
      // The limit must stay the second operand: the SSE minimum returns it when the product is
      // NaN, which turns a NaN into 32767. Limiting before the half is added keeps the rounded
      // result at 32767 or below.
      const __m128 low = _mm_min_ps(_mm_mul_ps(_mm_loadu_ps(confidence + k), scale), limit);
      const __m128 high = _mm_min_ps(_mm_mul_ps(_mm_loadu_ps(confidence + k + 4), scale), limit);
      _mm_storeu_ps(confidence + k, low);
      _mm_storeu_ps(confidence + k + 4, high);
      // The mask keeps the low 16 bits, as the scalar loop does. A scaled value of -3.2 becomes -2
      // and then 65534; without the mask the pack would clamp it to 0.
      const __m128i low_out = _mm_and_si128(_mm_cvttps_epi32(_mm_add_ps(low, half)), low16);
      const __m128i high_out = _mm_and_si128(_mm_cvttps_epi32(_mm_add_ps(high, half)), low16);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k), _mm_packus_epi32(low_out, high_out));
    }
  }
  for (; k < count; ++k) {
    const float c = lanes::min_ps(confidence[k] * scale_factor, 32767.0f);
    confidence[k] = c;
    out[k] = static_cast<std::uint16_t>(lanes::cvtt_ps(c + 0.5f) & 0xFFFF);
  }
}

}  // namespace tessera
