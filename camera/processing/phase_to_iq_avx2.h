#pragma once

// The AVX2 form of pc_to_iq (phase_to_iq_avx2.cpp, compiled with -mavx2).
// It answers how many pixels it converted; the caller takes the rest.

#include <cstdint>

namespace tessera {

std::uint64_t pc_to_iq_avx2(const std::uint16_t* phase, const std::uint16_t* confidence, float* i, float* q,
                            const float* cosine, const float* sine, std::uint64_t count);

}  // namespace tessera
