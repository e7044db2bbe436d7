#pragma once

// The chain's two conversions between I/Q and depth with confidence, each
// in an SSE form and a portable twin that give the same bits; conversion A
// also in an AVX2 form (B runs its SSE form there). Markers: I
// (and Q) 32766.0 invalid, 32767.0 saturated; depth 32001 invalid, 32002
// saturated.

#include <cstddef>
#include <cstdint>

#include "engine_states.h"

namespace tessera {

// The chain's steps run their vector form in both `sse` and `avx2`; only
// those with an AVX2 form tell them apart.
enum class simd_form { portable, sse, avx2 };

// Conversion A over `count` pixels: confidence |I| + |Q| (0 for markers),
// depth = the phase of (I, Q) over the range, rounded, at most the range.
// I = Q = 0 gives depth 0 and confidence 0.
void iq_to_depth_confidence(const float* i, const float* q, std::uint16_t* depth, float* confidence, std::size_t count,
                            float unambiguous_range, simd_form form);

// Conversion B over tables.pixel_count pixels: depth (read as signed) picks
// the table direction, scaled so that |I| + |Q| equals the confidence (read
// as signed); depths of 32001 and above give the markers. Writes the
// tables' cos and sin planes on the way.
void depth_confidence_to_iq(const std::uint16_t* depth, const std::uint16_t* confidence, float* i, float* q,
                            phase_tables& tables, simd_form form);

}  // namespace tessera
