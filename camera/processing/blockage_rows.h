#pragma once

// Row kernels of the blockage detector's plane-wide statistics: the count of
// valid depths and the histogram of the unfiltered depth. Each has a
// portable, an SSE4.1 and an AVX2 form; all give the same counts.

#include <array>
#include <cstddef>
#include <cstdint>

namespace tessera {

enum class blockage_row_form : std::uint8_t { portable, sse, avx2 };

// The widest form, chosen once per process through tq::cpu
// (TQ_FORCE_PORTABLE=1 asks for the portable one, TQ_FORCE_SSE=1 for SSE).
blockage_row_form chosen_blockage_row_form();

// How many of `count` depths lie below 32001 (a NaN does not).
std::uint64_t count_valid_depths(const float* depth, std::uint64_t count, blockage_row_form form);
std::uint64_t count_valid_depths(const std::int16_t* depth, std::uint64_t count, blockage_row_form form);

// The histogram bin of an unfiltered depth: 100 mm bins, 1000 mm and above
// (the codes too) in the last, bin 10; negative values and 32002 go to the
// uncounted bin 11.
constexpr std::size_t depth_histogram_bins = 11;
std::size_t depth_bin_of(std::int16_t value);

// Adds `count` unfiltered depths read `stride` values apart from `first`
// (stride may be negative) to `bins`. The SIMD forms read rows of stride 1
// eight or sixteen values a step; other strides and the last values take
// the portable loop.
void add_depth_histogram(const std::uint16_t* first, std::uint64_t count, std::int64_t stride,
                         std::array<std::uint32_t, depth_histogram_bins>& bins, blockage_row_form form);

}  // namespace tessera
