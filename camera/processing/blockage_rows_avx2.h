#pragma once

// The AVX2 forms of the blockage row kernels (blockage_rows_avx2.cpp, the
// only source compiled with -mavx2 here). Each answers how many values it
// read; the caller takes the rest.

#include <cstdint>

namespace tessera {

std::uint64_t count_valid_avx2(const float* depth, std::uint64_t count, std::uint64_t& valid);
std::uint64_t count_valid_avx2(const std::int16_t* depth, std::uint64_t count, std::uint64_t& valid);
// Adds the first values' histogram to bins[0, 11).
std::uint64_t add_histogram_avx2(const std::uint16_t* values, std::uint64_t count, std::uint32_t* bins);

}  // namespace tessera
