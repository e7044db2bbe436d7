/*
 * Converts pixels between I/Q pairs and depth with confidence, picking a vector or a scalar path
 * by the requested form. Towards depth, a vector loop handles the leading pixels and reports how
 * many it did, and the scalar pixel function finishes the rest. Towards I/Q, each depth is first
 * looked up as a direction stored in the planes of phase_tables, then scaled by the confidence.
 * Scalar and vector code must keep the same operations in the same order, or the result of a pixel
 * would depend on which path handled it. The planes are scratch space inside the tables, so
 * concurrent calls need separate tables.
 */
#include "iq_depth_conversions.h"

#include <algorithm>

#include "iq_depth_conversions_avx2.h"
#include "iq_depth_simd.h"
#include "lane_rules.h"
#include "phase_arctangent.h"
#include "tq/race_annotations.h"
#include "tq/simd_lanes.h"

namespace tessera {

namespace {

using namespace iq_depth_simd;
using sse = tq::simd::sse_lanes;

[[gnu::always_inline]] inline std::uint16_t iq_pixel_to_depth(float i, float q, float range, float& confidence) {
  const float ai = lanes::abs_ps(i);
  const float aq = lanes::abs_ps(q);
  const bool marker = i >= invalid_marker;
  confidence = marker ? 0.0f : ai + aq;
  const float lo = lanes::min_ps(ai, aq);
  const float hi = lanes::max_ps(ai, aq);
  // Guards the 0 / 0 of a pixel with no signal, which would otherwise give NaN.
  const float r = hi > 0.0f ? lo / hi : 0.0f;
  const float a = phasekit::unfold_phase(phasekit::arctangent_of_ratio(r), aq > ai, i < 0.0f, q < 0.0f);
  // Adding 0.5 before the final truncation rounds to nearest: with a range of 1500, a phase of
  // pi/2 gives 375.5, which is stored as 375.
  float d = a * range / phasekit::two_pi + 0.5f;
  // Rounding can push a phase just below a full turn past the range, for example 1500.4 for 1500.
  // The cap must come before the marker codes, which may be larger than the range.
  if (d > range) d = range;
  if (marker) d = invalid_depth;
  // Comes after the invalid case because 32767 also passes the >= 32766 test; in the other order
  // saturated pixels would end as invalid.
  if (i == saturated_marker) d = saturated_depth;
  return static_cast<std::uint16_t>(lanes::cvtt_ps(d) & 0xFFFF);
}

// The table direction of one depth, or the marker pair.
void direction_of_depth(std::uint16_t depth, const phase_tables& tables, float& cos_value, float& sin_value) {
  // Values from 32768 up turn negative here and are clamped to entry 0 below: 40000 becomes
  // -25536.
  const auto d = static_cast<std::int16_t>(depth);
  if (d >= 32001) {
    cos_value = sin_value = d == 32001 ? invalid_marker : saturated_marker;
    return;
  }
  // Only the cosine table sets the bound, so the sine table must be at least as long, and neither
  // may be empty.
  const auto last = static_cast<std::int32_t>(tables.cos_table.size()) - 1;
  const auto index = static_cast<std::size_t>(std::clamp<std::int32_t>(d, 0, last));
  cos_value = tables.cos_table.data()[index];
  sin_value = tables.sin_table.data()[index];
}

void scale_direction(float cos_value, float sin_value, std::uint16_t confidence, float& i, float& q) {
  // Marker pairs pass through unscaled; multiplying them by the confidence would destroy the
  // codes.
  if (cos_value >= invalid_marker) {
    i = cos_value;
    q = sin_value;
    return;
  }
  const float c = static_cast<float>(static_cast<std::int16_t>(confidence));
  // Makes |I| + |Q| equal the confidence: for a direction of (0.6, -0.8) and a confidence of 70, k
  // is 70 / 1.4 = 50, giving I = 30 and Q = -40.
  const float k = c / (lanes::abs_ps(cos_value) + lanes::abs_ps(sin_value));
  i = k * cos_value;
  q = k * sin_value;
}

void depth_to_iq_sse(const std::uint16_t* depth, const std::uint16_t* confidence, float* i, float* q,
                     phase_tables& tables) {
  const std::size_t count = tables.pixel_count;
  float* cos_plane = tables.cos_plane.data();
  float* sin_plane = tables.sin_plane.data();
  const sse::floats marker_level = sse::set(invalid_marker);
  std::size_t k = 0;
  for (; k + sse::width <= count; k += sse::width) {
    // The table lookup stays scalar, one pixel at a time; only the scaling that follows is done in
    // vector lanes.
    for (std::size_t j = k; j < k + sse::width; ++j) direction_of_depth(depth[j], tables, cos_plane[j], sin_plane[j]);
    const sse::floats c = sse::load(cos_plane + k);
    const sse::floats s = sse::load(sin_plane + k);
    // Widened as signed values to match scale_direction, so 65535 counts as -1 in both paths.
    const auto* signed_confidence = reinterpret_cast<const std::int16_t*>(confidence + k);
    const sse::floats confidence_lanes = sse::to_float(sse::load_widen(signed_confidence));
    const sse::floats scale = sse::div(confidence_lanes, sse::add(sse::abs(c), sse::abs(s)));
    // Testing the cosine alone is enough, since direction_of_depth writes the same marker to both
    // planes.
    const sse::floats marker = sse::ge(c, marker_level);
    // The scaled value is computed for marker lanes too, then dropped in favour of the untouched
    // marker.
    sse::store(i + k, sse::select(marker, c, sse::mul(scale, c)));
    sse::store(q + k, sse::select(marker, s, sse::mul(scale, s)));
  }
  for (; k < count; ++k) {
    direction_of_depth(depth[k], tables, cos_plane[k], sin_plane[k]);
    scale_direction(cos_plane[k], sin_plane[k], confidence[k], i[k], q[k]);
  }
}

}  // namespace

// The vector loops announce their own ranges to the thread checker; the
// pixels they leave are announced here.
TQ_RANGES_ANNOUNCED void iq_to_depth_confidence(const float* i, const float* q, std::uint16_t* depth, float* confidence,
                                                std::size_t count, float unambiguous_range, simd_form form) {
  // Stays 0 for the portable form, so the scalar loop at the end then covers all pixels; after a
  // vector form it covers only the remainder.
  std::size_t k = 0;
  if (form == simd_form::avx2) k = iq_to_depth_avx2(i, q, depth, confidence, count, unambiguous_range);
  if (form == simd_form::sse) k = iq_depth_simd::iq_to_depth<sse>(i, q, depth, confidence, count, unambiguous_range);
  tq::race_annotations::reads(i + k, (count - k) * sizeof(float));
  tq::race_annotations::reads(q + k, (count - k) * sizeof(float));
  tq::race_annotations::writes(depth + k, (count - k) * sizeof(std::uint16_t));
  tq::race_annotations::writes(confidence + k, (count - k) * sizeof(float));
  for (; k < count; ++k) depth[k] = iq_pixel_to_depth(i[k], q[k], unambiguous_range, confidence[k]);
}

void depth_confidence_to_iq(const std::uint16_t* depth, const std::uint16_t* confidence, float* i, float* q,
                            phase_tables& tables, simd_form form) {
  if (form != simd_form::portable) {
    depth_to_iq_sse(depth, confidence, i, q, tables);
    return;
  }
  for (std::size_t k = 0; k < tables.pixel_count; ++k) {
    // The planes are filled here as well, so they hold the same directions after a call whichever
    // form ran. They need room for pixel_count entries.
    direction_of_depth(depth[k], tables, tables.cos_plane[k], tables.sin_plane[k]);
    scale_direction(tables.cos_plane[k], tables.sin_plane[k], confidence[k], i[k], q[k]);
  }
}

}  // namespace tessera
