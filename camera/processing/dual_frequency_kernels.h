#pragma once

// The SSE4.1 and AVX2 forms of the dual-frequency pixel loops
// (dual_frequency_kernels_sse.cpp, and dual_frequency_kernels_avx2.cpp, the
// only one of them compiled with -mavx2). Each answers how many pixels it
// did; the caller's portable loop takes the rest.

#include <cstdint>

#include "processing/dealias_setup.h"

namespace tessera {

std::uint64_t dealias_depth_sse(const dealias_setup& setup, const dealias_planes& planes, std::uint64_t count);
std::uint64_t dealias_depth_avx2(const dealias_setup& setup, const dealias_planes& planes, std::uint64_t count);

std::uint64_t create_raw_confidence_sse(const std::int16_t* i, const std::int16_t* q, std::uint16_t* raw_confidence,
                                        std::uint64_t count, std::uint32_t frequency);
std::uint64_t create_raw_confidence_avx2(const std::int16_t* i, const std::int16_t* q, std::uint16_t* raw_confidence,
                                         std::uint64_t count, std::uint32_t frequency);

std::uint64_t phase_to_radial_depth_sse(const std::uint16_t* phase, std::uint16_t* depth, std::uint64_t count,
                                        float scale);
std::uint64_t phase_to_radial_depth_avx2(const std::uint16_t* phase, std::uint16_t* depth, std::uint64_t count,
                                         float scale);

std::uint64_t mark_saturated_phases_sse(const std::uint16_t* phase, std::uint16_t* saturation_map, std::uint64_t count);
std::uint64_t mark_saturated_phases_avx2(const std::uint16_t* phase, std::uint16_t* saturation_map,
                                         std::uint64_t count);

}  // namespace tessera
