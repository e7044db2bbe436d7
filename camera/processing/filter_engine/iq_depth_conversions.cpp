#include "iq_depth_conversions.h"

#include <smmintrin.h>

#include <algorithm>

#include "lane_rules.h"
#include "phase_arctangent.h"

namespace tessera {

namespace {

constexpr float invalid_marker = 32766.0f;
constexpr float saturated_marker = 32767.0f;
constexpr float invalid_depth = 32001.0f;
constexpr float saturated_depth = 32002.0f;

std::uint16_t iq_pixel_to_depth(float i, float q, float range, float& confidence) {
  const float ai = lanes::abs_ps(i);
  const float aq = lanes::abs_ps(q);
  const bool marker = i >= invalid_marker;
  confidence = marker ? 0.0f : ai + aq;
  const float lo = lanes::min_ps(ai, aq);
  const float hi = lanes::max_ps(ai, aq);
  const float r = hi > 0.0f ? lo / hi : 0.0f;
  const float a = phasekit::unfold_phase(phasekit::arctangent_of_ratio(r), aq > ai, i < 0.0f, q < 0.0f);
  float d = a * range / phasekit::two_pi + 0.5f;
  if (d > range) d = range;
  if (marker) d = invalid_depth;
  if (i == saturated_marker) d = saturated_depth;
  return static_cast<std::uint16_t>(lanes::cvtt_ps(d) & 0xFFFF);
}

// Four pixels of conversion A; depth as 32-bit lanes of its low 16 bits.
__m128i iq_lanes_to_depth(__m128 i, __m128 q, __m128 range, float* confidence) {
  const __m128 sign = _mm_set1_ps(-0.0f);
  const __m128 zero = _mm_setzero_ps();
  const __m128 ai = _mm_andnot_ps(sign, i);
  const __m128 aq = _mm_andnot_ps(sign, q);
  const __m128 marker = _mm_cmpge_ps(i, _mm_set1_ps(invalid_marker));
  _mm_storeu_ps(confidence, _mm_andnot_ps(marker, _mm_add_ps(ai, aq)));
  const __m128 lo = _mm_min_ps(ai, aq);
  const __m128 hi = _mm_max_ps(ai, aq);
  const __m128 r = _mm_and_ps(_mm_div_ps(lo, hi), _mm_cmpgt_ps(hi, zero));
  const __m128 a = phasekit::unfold_phase_lanes(phasekit::arctangent_of_ratio_lanes(r), _mm_cmpgt_ps(aq, ai),
                                                _mm_cmplt_ps(i, zero), _mm_cmplt_ps(q, zero));
  __m128 d = _mm_add_ps(_mm_div_ps(_mm_mul_ps(a, range), _mm_set1_ps(phasekit::two_pi)), _mm_set1_ps(0.5f));
  d = _mm_blendv_ps(d, range, _mm_cmpgt_ps(d, range));
  d = _mm_blendv_ps(d, _mm_set1_ps(invalid_depth), marker);
  d = _mm_blendv_ps(d, _mm_set1_ps(saturated_depth), _mm_cmpeq_ps(i, _mm_set1_ps(saturated_marker)));
  return _mm_and_si128(_mm_cvttps_epi32(d), _mm_set1_epi32(0xFFFF));
}

void iq_to_depth_sse(const float* i, const float* q, std::uint16_t* depth, float* confidence, std::size_t count,
                     float unambiguous_range) {
  const __m128 range = _mm_set1_ps(unambiguous_range);
  std::size_t k = 0;
  for (; k + 8 <= count; k += 8) {
    const __m128i low = iq_lanes_to_depth(_mm_loadu_ps(i + k), _mm_loadu_ps(q + k), range, confidence + k);
    const __m128i high = iq_lanes_to_depth(_mm_loadu_ps(i + k + 4), _mm_loadu_ps(q + k + 4), range, confidence + k + 4);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(depth + k), _mm_packus_epi32(low, high));
  }
  for (; k < count; ++k) depth[k] = iq_pixel_to_depth(i[k], q[k], unambiguous_range, confidence[k]);
}

// The table direction of one depth, or the marker pair.
void direction_of_depth(std::uint16_t depth, const phase_tables& tables, float& cos_value, float& sin_value) {
  const auto d = static_cast<std::int16_t>(depth);
  if (d >= 32001) {
    cos_value = sin_value = d == 32001 ? invalid_marker : saturated_marker;
    return;
  }
  const auto last = static_cast<std::int32_t>(tables.cos_table.size()) - 1;
  const auto index = static_cast<std::size_t>(std::clamp<std::int32_t>(d, 0, last));
  cos_value = tables.cos_table.data()[index];
  sin_value = tables.sin_table.data()[index];
}

void scale_direction(float cos_value, float sin_value, std::uint16_t confidence, float& i, float& q) {
  if (cos_value >= invalid_marker) {
    i = cos_value;
    q = sin_value;
    return;
  }
  const float c = static_cast<float>(static_cast<std::int16_t>(confidence));
  const float k = c / (lanes::abs_ps(cos_value) + lanes::abs_ps(sin_value));
  i = k * cos_value;
  q = k * sin_value;
}

void depth_to_iq_sse(const std::uint16_t* depth, const std::uint16_t* confidence, float* i, float* q,
                     phase_tables& tables) {
  const std::size_t count = tables.pixel_count;
  float* cos_plane = tables.cos_plane.data();
  float* sin_plane = tables.sin_plane.data();
  const __m128 sign = _mm_set1_ps(-0.0f);
  const __m128 marker_level = _mm_set1_ps(invalid_marker);
  std::size_t k = 0;
  for (; k + 4 <= count; k += 4) {
    for (std::size_t j = k; j < k + 4; ++j) direction_of_depth(depth[j], tables, cos_plane[j], sin_plane[j]);
    const __m128 c = _mm_loadu_ps(cos_plane + k);
    const __m128 s = _mm_loadu_ps(sin_plane + k);
    const __m128i c16 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(confidence + k));
    const __m128 confidence_lanes = _mm_cvtepi32_ps(_mm_cvtepi16_epi32(c16));
    const __m128 scale = _mm_div_ps(confidence_lanes, _mm_add_ps(_mm_andnot_ps(sign, c), _mm_andnot_ps(sign, s)));
    const __m128 marker = _mm_cmpge_ps(c, marker_level);
    _mm_storeu_ps(i + k, _mm_blendv_ps(_mm_mul_ps(scale, c), c, marker));
    _mm_storeu_ps(q + k, _mm_blendv_ps(_mm_mul_ps(scale, s), s, marker));
  }
  for (; k < count; ++k) {
    direction_of_depth(depth[k], tables, cos_plane[k], sin_plane[k]);
    scale_direction(cos_plane[k], sin_plane[k], confidence[k], i[k], q[k]);
  }
}

}  // namespace

void iq_to_depth_confidence(const float* i, const float* q, std::uint16_t* depth, float* confidence, std::size_t count,
                            float unambiguous_range, simd_form form) {
  if (form == simd_form::sse) {
    iq_to_depth_sse(i, q, depth, confidence, count, unambiguous_range);
    return;
  }
  for (std::size_t k = 0; k < count; ++k) depth[k] = iq_pixel_to_depth(i[k], q[k], unambiguous_range, confidence[k]);
}

void depth_confidence_to_iq(const std::uint16_t* depth, const std::uint16_t* confidence, float* i, float* q,
                            phase_tables& tables, simd_form form) {
  if (form == simd_form::sse) {
    depth_to_iq_sse(depth, confidence, i, q, tables);
    return;
  }
  for (std::size_t k = 0; k < tables.pixel_count; ++k) {
    direction_of_depth(depth[k], tables, tables.cos_plane[k], tables.sin_plane[k]);
    scale_direction(tables.cos_plane[k], tables.sin_plane[k], confidence[k], i[k], q[k]);
  }
}

}  // namespace tessera
