#pragma once

// The AVX2 forms of pc_to_iq and depth_to_phase (phase_to_iq_avx2.cpp,
// compiled with -mavx2). They answer how many pixels they converted; the
// caller takes the rest.

#include <cstdint>

namespace tessera {

std::uint64_t pc_to_iq_avx2(const std::uint16_t* phase, const std::uint16_t* confidence, float* i, float* q,
                            const float* cosine, const float* sine, std::uint64_t count);
std::uint64_t depth_to_phase_avx2(const std::uint16_t* depth, std::uint16_t* phase, std::uint64_t count, float scale);

}  // namespace tessera
