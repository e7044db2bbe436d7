// The AVX2 form of the dual-frequency pixel loops (compiled with -mavx2).

#include "processing/dual_frequency_kernels.h"
#include "processing/dual_frequency_simd.h"
#include "tq/simd_lanes.h"

namespace tessera {

std::uint64_t dealias_depth_avx2(const dealias_setup& setup, const dealias_planes& planes, std::uint64_t count) {
  return dual_frequency_simd::dealias_depth<tq::simd::avx2_lanes>(setup, planes, count);
}

std::uint64_t create_raw_confidence_avx2(const std::int16_t* i, const std::int16_t* q, std::uint16_t* raw_confidence,
                                         std::uint64_t count, std::uint32_t frequency) {
  return dual_frequency_simd::create_raw_confidence<tq::simd::avx2_lanes>(i, q, raw_confidence, count, frequency);
}

std::uint64_t phase_to_radial_depth_avx2(const std::uint16_t* phase, std::uint16_t* depth, std::uint64_t count,
                                         float scale) {
  return dual_frequency_simd::phase_to_radial_depth<tq::simd::avx2_lanes>(phase, depth, count, scale);
}

std::uint64_t mark_saturated_phases_avx2(const std::uint16_t* phase, std::uint16_t* saturation_map,
                                         std::uint64_t count) {
  return dual_frequency_simd::mark_saturated_phases<tq::simd::avx2_lanes>(phase, saturation_map, count);
}

}  // namespace tessera
