#pragma once

// The eight-lane AVX2 form of the vector operations the filter kernels are
// written in: the names of simd_sse.h, each lane doing exactly the operation
// the SSE form does, so that both forms give the same bits. Included only by
// the AVX2 kernel sources, which alone are compiled with -mavx2 (no FMA);
// whatever they define with shared linkage must carry avx2 in its name.

#include <cstdint>

#include "tq/simd_lanes.h"
#include "tsfilter.h"

namespace tessera::filter {
namespace {

struct avx2_lanes : tq::simd::avx2_lanes {
  static constexpr std::uint8_t form = TSFILTER_FORM_AVX2;

  // Planes are only 16-byte aligned, so every access is an unaligned one.
  TQ_LANE_OP floats loadu(const float* p) { return _mm256_loadu_ps(p); }
  // Two 16-byte streaming stores, which need no more than 16-byte alignment.
  TQ_LANE_OP void stream(float* p, floats v) {
    _mm_stream_ps(p, _mm256_castps256_ps128(v));
    _mm_stream_ps(p + 4, _mm256_extractf128_ps(v, 1));
  }
  TQ_LANE_OP void store_fence() { _mm_sfence(); }

  TQ_LANE_OP floats without_first_lane() {
    return _mm256_castsi256_ps(_mm256_setr_epi32(0, -1, -1, -1, -1, -1, -1, -1));
  }
  TQ_LANE_OP floats without_last_lane() {
    return _mm256_castsi256_ps(_mm256_setr_epi32(-1, -1, -1, -1, -1, -1, -1, 0));
  }
  TQ_LANE_OP floats shifted_in_left(floats v) {
    const floats moved = _mm256_permutevar8x32_ps(v, _mm256_setr_epi32(0, 0, 1, 2, 3, 4, 5, 6));
    return _mm256_blend_ps(moved, _mm256_setzero_ps(), 0x01);
  }
  TQ_LANE_OP floats shifted_in_right(floats v) {
    const floats moved = _mm256_permutevar8x32_ps(v, _mm256_setr_epi32(1, 2, 3, 4, 5, 6, 7, 7));
    return _mm256_blend_ps(moved, _mm256_setzero_ps(), 0x80);
  }
  TQ_LANE_OP floats carry_in(floats before, floats v) {
    const __m256i middle = _mm256_castps_si256(_mm256_permute2f128_ps(before, v, 0x21));
    return _mm256_castsi256_ps(_mm256_alignr_epi8(_mm256_castps_si256(v), middle, 12));
  }
};

}  // namespace
}  // namespace tessera::filter
