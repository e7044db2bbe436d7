#pragma once

// The SIMD loops of the blockage row kernels, written once over a lane type
// (sse_lanes in blockage_rows.cpp, avx2_lanes in blockage_rows_avx2.cpp,
// each adding its counting operations to tq/simd_lanes.h).
// Nothing here may call a shared inline function (std::min and the like):
// the AVX2 object would define it, and the linker might keep that copy for
// every caller.

#include <cstddef>
#include <cstdint>
#include <utility>

namespace tessera::blockage_simd {

// The histogram reads each value as the byte q = min(value >> 2, 255), read
// unsigned, which keeps every bound 100 k as 25 k, so that one byte compare
// a bound counts the values at or above it; negative values and 32002 land
// at q = 255 and are counted apart. Bin 0 is what lies below the first
// bound, bin k what lies between bounds k and k + 1, bin 10 what lies at or
// above the last, less the values counted apart.
inline constexpr std::size_t histogram_bounds = 10;

// Bound `b` (0 for 100 mm) as a limit that q, its sign bit flipped, must
// exceed: SSE compares only signed bytes and only "greater than".
constexpr std::int8_t flipped_limit(std::size_t b) { return static_cast<std::int8_t>(25 * (b + 1) - 1 - 128); }

// Adds the counts at or above bounds [First, First + N) over `length` values
// (a multiple of 2 L::width16, at most 255 steps, so that no byte lane
// overflows); a few bounds a pass keep the counters in registers.
template <typename L, std::size_t First, std::size_t... K>
void count_at_or_above(const std::uint16_t* values, std::uint64_t length, std::uint32_t* at_or_above,
                       std::index_sequence<K...>) {
  typename L::ints counts[sizeof...(K)] = {};
  for (std::uint64_t k = 0; k < length; k += 2 * L::width16) {
    const typename L::ints q = L::flipped_quarters(L::load(values + k), L::load(values + k + L::width16));
    ((counts[K] = L::sub8(counts[K], L::greater8(q, flipped_limit(First + K)))), ...);
  }
  ((at_or_above[First + K] += L::lane_sum8(counts[K])), ...);
}

// The negative values and 32002s among `length` values, as count_at_or_above
// reads them.
template <typename L>
std::uint32_t count_apart(const std::uint16_t* values, std::uint64_t length) {
  typename L::ints counts = L::zero();
  for (std::uint64_t k = 0; k < length; k += L::width16) {
    counts = L::sub16(counts, L::negative_or_32002(L::load(values + k)));
  }
  return L::lane_sum16(counts);
}

// Adds to bins[0, 11) the histogram of the first values; answers how many
// it read (a multiple of 2 L::width16).
template <typename L>
std::uint64_t add_histogram(const std::uint16_t* values, std::uint64_t count, std::uint32_t* bins) {
  constexpr std::uint64_t step = 2 * L::width16;
  constexpr std::uint64_t block = 255 * step;
  std::uint64_t k = 0;
  while (k + step <= count) {
    const std::uint64_t rest = (count - k) / step * step;
    const std::uint64_t length = rest < block ? rest : block;
    std::uint32_t at_or_above[histogram_bounds] = {};
    count_at_or_above<L, 0>(values + k, length, at_or_above, std::make_index_sequence<5>{});
    count_at_or_above<L, 5>(values + k, length, at_or_above, std::make_index_sequence<5>{});
    bins[0] += static_cast<std::uint32_t>(length) - at_or_above[0];
    for (std::size_t b = 1; b < histogram_bounds; ++b) bins[b] += at_or_above[b - 1] - at_or_above[b];
    bins[histogram_bounds] += at_or_above[histogram_bounds - 1] - count_apart<L>(values + k, length);
    k += length;
  }
  return k;
}

// Adds to `valid` the depths below 32001 (a NaN is not); answers how many
// values it read (a multiple of the values a vector holds).
template <typename L, typename T>
std::uint64_t count_valid(const T* depth, std::uint64_t count, std::uint64_t& valid) {
  constexpr std::uint64_t vector = sizeof(T) == 2 ? L::width16 : L::width;
  // Two vectors a step on two counters; each 32-bit lane counts at most
  // twice a step.
  constexpr std::uint64_t step = 2 * vector;
  constexpr std::uint64_t block = std::uint64_t{1} << 30;
  std::uint64_t k = 0;
  while (k + step <= count) {
    const std::uint64_t rest = (count - k) / step * step;
    const std::uint64_t end = k + (rest < block ? rest : block);
    typename L::ints first = L::zero();
    typename L::ints second = L::zero();
    for (; k < end; k += step) {
      first = L::add_valid(first, depth + k);
      second = L::add_valid(second, depth + k + vector);
    }
    valid += std::uint64_t{L::lane_sum32(first)} + L::lane_sum32(second);
  }
  return k;
}

}  // namespace tessera::blockage_simd
