// The SSE4.1 form of the dual-frequency pixel loops.

#include "processing/dual_frequency_kernels.h"
#include "processing/dual_frequency_simd.h"
#include "tq/simd_lanes.h"

namespace tessera {

std::uint64_t dealias_depth_sse(const dealias_setup& setup, const dealias_planes& planes, std::uint64_t count) {
  return dual_frequency_simd::dealias_depth<tq::simd::sse_lanes>(setup, planes, count);
}

std::uint64_t create_raw_confidence_sse(const std::int16_t* i, const std::int16_t* q, std::uint16_t* raw_confidence,
                                        std::uint64_t count, std::uint32_t frequency) {
  return dual_frequency_simd::create_raw_confidence<tq::simd::sse_lanes>(i, q, raw_confidence, count, frequency);
}

std::uint64_t phase_to_radial_depth_sse(const std::uint16_t* phase, std::uint16_t* depth, std::uint64_t count,
                                        float scale) {
  return dual_frequency_simd::phase_to_radial_depth<tq::simd::sse_lanes>(phase, depth, count, scale);
}

std::uint64_t mark_saturated_phases_sse(const std::uint16_t* phase, std::uint16_t* saturation_map,
                                        std::uint64_t count) {
  return dual_frequency_simd::mark_saturated_phases<tq::simd::sse_lanes>(phase, saturation_map, count);
}

}  // namespace tessera
