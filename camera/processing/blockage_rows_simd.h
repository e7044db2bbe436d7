#pragma once

// The SIMD loops of the blockage row kernels, written once over a lane type
// (sse_lanes in blockage_rows.cpp, avx2_lanes in blockage_rows_avx2.cpp).
// Nothing here may call a shared inline function (std::min and the like):
// the AVX2 object would define it, and the linker might keep that copy for
// every caller.

#include <cstddef>
#include <cstdint>
#include <utility>

namespace tessera::blockage_simd {

// The histogram counts the values above each of these limits; its bins are
// differences of those counts: bin 0 is above -1 but not above 99, bin k
// above 100 k - 1 but not above 100 k + 99, bin 10 above 999 less the
// 32002s (above 32001 but not above 32002).
inline constexpr std::size_t limit_count = 13;
inline constexpr std::int16_t histogram_limits[limit_count] = {-1,  99,  199, 299,   399,  499, 599,
                                                               699, 799, 899, 999, 32001, 32002};

// Adds the counts above limits [First, First + N) over `length` values (a
// multiple of L::width, at most 32767 steps, so that no 16-bit lane
// overflows); a few limits a pass keep the counters in registers.
template <typename L, std::size_t First, std::size_t... K>
void count_above(const std::uint16_t* values, std::uint64_t length, std::uint32_t* above, std::index_sequence<K...>) {
  typename L::ints counts[sizeof...(K)] = {};
  for (std::uint64_t k = 0; k < length; k += L::width) {
    const typename L::ints v = L::load(values + k);
    ((counts[K] = L::sub16(counts[K], L::greater16(v, histogram_limits[First + K]))), ...);
  }
  ((above[First + K] += L::lane_sum16(counts[K])), ...);
}

// Adds to above[0, limit_count) the values above each limit; answers how
// many values it read (a multiple of L::width).
template <typename L>
std::uint64_t count_above_limits(const std::uint16_t* values, std::uint64_t count, std::uint32_t* above) {
  constexpr std::uint64_t block = L::width * 16384;
  std::uint64_t k = 0;
  while (k + L::width <= count) {
    const std::uint64_t rest = (count - k) / L::width * L::width;
    const std::uint64_t length = rest < block ? rest : block;
    count_above<L, 0>(values + k, length, above, std::make_index_sequence<5>{});
    count_above<L, 5>(values + k, length, above, std::make_index_sequence<4>{});
    count_above<L, 9>(values + k, length, above, std::make_index_sequence<4>{});
    k += length;
  }
  return k;
}

// Adds to `valid` the depths below 32001 (a NaN is not); answers how many
// values it read (a multiple of the values a vector holds).
template <typename L, typename T>
std::uint64_t count_valid(const T* depth, std::uint64_t count, std::uint64_t& valid) {
  constexpr std::uint64_t step = sizeof(T) == 2 ? L::width : L::width / 2;
  // Each 32-bit lane counts at most twice a step.
  constexpr std::uint64_t block = std::uint64_t{1} << 30;
  std::uint64_t k = 0;
  while (k + step <= count) {
    const std::uint64_t rest = (count - k) / step * step;
    const std::uint64_t end = k + (rest < block ? rest : block);
    typename L::ints lanes = L::zero();
    for (; k < end; k += step) lanes = L::add_valid(lanes, depth + k);
    valid += L::lane_sum32(lanes);
  }
  return k;
}

}  // namespace tessera::blockage_simd
