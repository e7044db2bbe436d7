#pragma once

// The four-lane SSE4.1 form of the vector operations the filter kernels are
// written in: tq/simd_lanes.h's with the filter's own (simd_avx2.h is the
// eight-lane form with the same names and the same per-lane operations).
// Included only by the SSE kernel sources.

#include <cstdint>

#include "tq/simd_lanes.h"
#include "tsfilter.h"

namespace tessera::filter {
namespace {

struct sse_lanes : tq::simd::sse_lanes {
  static constexpr std::uint8_t form = TSFILTER_FORM_SSE;

  // Planes are 16-byte aligned and rows hold whole vectors, so loads at a
  // vector's own position are aligned.
  TQ_LANE_OP floats load(const float* p) { return _mm_load_ps(p); }
  TQ_LANE_OP floats loadu(const float* p) { return _mm_loadu_ps(p); }
  TQ_LANE_OP void store(float* p, floats v) { _mm_store_ps(p, v); }
  // A store that bypasses the caches; 16-byte aligned.
  TQ_LANE_OP void stream(float* p, floats v) { _mm_stream_ps(p, v); }
  TQ_LANE_OP void store_fence() { _mm_sfence(); }

  // Every lane but the first (whose left neighbour lies outside the row).
  TQ_LANE_OP floats without_first_lane() { return _mm_castsi128_ps(_mm_setr_epi32(0, -1, -1, -1)); }
  // Every lane but the last (whose right neighbour lies outside the row).
  TQ_LANE_OP floats without_last_lane() { return _mm_castsi128_ps(_mm_setr_epi32(-1, -1, -1, 0)); }
  // (0, v0, v1, v2): the left neighbours without loading before the vector.
  TQ_LANE_OP floats shifted_in_left(floats v) { return _mm_castsi128_ps(_mm_slli_si128(_mm_castps_si128(v), 4)); }
  // (v1, v2, v3, 0): the right neighbours without loading past the vector.
  TQ_LANE_OP floats shifted_in_right(floats v) { return _mm_castsi128_ps(_mm_srli_si128(_mm_castps_si128(v), 4)); }
  // (before3, v0, v1, v2): v moved one lane up, the last lane of the vector
  // before it entering.
  TQ_LANE_OP floats carry_in(floats before, floats v) {
    return _mm_castsi128_ps(_mm_alignr_epi8(_mm_castps_si128(v), _mm_castps_si128(before), 12));
  }
};

}  // namespace
}  // namespace tessera::filter
