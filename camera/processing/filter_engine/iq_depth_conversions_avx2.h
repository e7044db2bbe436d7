#pragma once

// The AVX2 form of conversion A (iq_depth_conversions_avx2.cpp, the only
// source of the engine compiled with -mavx2). It answers how many pixels it
// converted; the caller takes the rest.

#include <cstdint>

namespace tessera {

std::uint64_t iq_to_depth_avx2(const float* i, const float* q, std::uint16_t* depth, float* confidence,
                               std::uint64_t count, float unambiguous_range);

}  // namespace tessera
