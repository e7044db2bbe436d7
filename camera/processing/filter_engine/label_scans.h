#pragma once

// The row scans of the labelling, eight or sixteen pixels at a time: the
// bits of a row that say where its runs of joined depths start and end and
// where they meet regions above, where a run of one label ends, and the
// runs' sums and writes. Depths are signed 16-bit values; each scan gives
// what its one-pixel loop gives. Everything here is always inlined, so that
// the labelling's row functions, which tell a thread checker their ranges
// instead of having each access checked (tq/race_annotations.h), take it in;
// for the same reason no std::min or std::max is called.

#include <smmintrin.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "depth_codes.h"
#include "labelling.h"

namespace tessera::label_scans {

constexpr std::uint64_t lanes = 8;

// Invalid pixels and the codes above saturation get no region.
[[gnu::always_inline]] inline bool is_coded(std::int32_t depth) {
  return depth == depth_code::signed_invalid || depth > depth_code::signed_saturated;
}

[[gnu::always_inline]] inline __m128i load(const void* at) { return _mm_loadu_si128(static_cast<const __m128i*>(at)); }

[[gnu::always_inline]] inline unsigned lane_bits(__m128i mask) {
  return static_cast<unsigned>(_mm_movemask_epi8(mask));
}

// The lane of the lowest set bit pair.
[[gnu::always_inline]] inline std::uint64_t first_lane(unsigned bits) {
  return static_cast<std::uint64_t>(__builtin_ctz(bits)) / 2;
}

// Whether two depths join: they differ by less than the step limit.
class depth_steps {
 public:
  explicit depth_steps(std::int32_t max_delta)
      : max_delta_(max_delta),
        // The saturated 16-bit difference decides exactly for limits from
        // 1 to 32767; other limits go one pixel at a time.
        lanes_exact_(max_delta >= 1 && max_delta <= 32767),
        largest_far_step_(_mm_set1_epi16(static_cast<std::int16_t>(lanes_exact_ ? max_delta - 1 : 0))) {}

  [[gnu::always_inline]] bool near(std::int32_t a, std::int32_t b) const { return std::abs(a - b) < max_delta_; }
  [[gnu::always_inline]] bool lanes_exact() const { return lanes_exact_; }
  // Lanes whose depths do not join; only when lanes_exact().
  [[gnu::always_inline]] __m128i far_lanes(__m128i a, __m128i b) const {
    const __m128i step = _mm_max_epi16(_mm_subs_epi16(a, b), _mm_subs_epi16(b, a));
    return _mm_cmpgt_epi16(step, largest_far_step_);
  }

 private:
  std::int32_t max_delta_;
  bool lanes_exact_;
  __m128i largest_far_step_;
};

[[gnu::always_inline]] inline __m128i coded_lanes(__m128i depth) {
  return _mm_or_si128(_mm_cmpeq_epi16(depth, _mm_set1_epi16(static_cast<std::int16_t>(depth_code::invalid))),
                      _mm_cmpgt_epi16(depth, _mm_set1_epi16(static_cast<std::int16_t>(depth_code::saturated))));
}

// Per pixel of a row, one bit each in words of 64: coded, the pixel gets no
// region; breaks, no run of joined pixels goes on from its left neighbour
// into it (also set at the row's end); joins, it may join the region above;
// merges, its run must merge the region above, the pixel before it in the
// run not having joined that same label.
struct row_bits {
  std::uint64_t* coded;
  std::uint64_t* breaks;
  std::uint64_t* joins;
  std::uint64_t* merges;

  [[gnu::always_inline]] static std::uint64_t words(std::uint64_t width) { return width / 64 + 1; }
  [[gnu::always_inline]] static bool test(const std::uint64_t* bits, std::uint64_t x) {
    return (bits[x / 64] >> (x % 64) & 1u) != 0;
  }
  [[gnu::always_inline]] static void set(std::uint64_t* bits, std::uint64_t x, bool on) {
    bits[x / 64] |= std::uint64_t{on} << (x % 64);
  }
};

// The row's pixels, the row above (null in the first row) and its labels.
struct row_pixels {
  const std::int16_t* depth;
  const std::int16_t* depth_above;
  const std::uint16_t* above;
  std::uint64_t width;
};

// The bits of pixel x, one at a time.
[[gnu::always_inline]] inline void pixel_bits(const row_bits& bits, const row_pixels& row, std::uint64_t x,
                                              const depth_steps& steps) {
  const bool coded = is_coded(row.depth[x]);
  const bool brk = x == 0 || coded || is_coded(row.depth[x - 1]) || !steps.near(row.depth[x], row.depth[x - 1]);
  const auto joins_at = [&](std::uint64_t k) __attribute__((always_inline)) {
    return row.depth_above != nullptr && row.above[k] >= 4 && steps.near(row.depth[k], row.depth_above[k]);
  };
  const bool joins = joins_at(x);
  row_bits::set(bits.coded, x, coded);
  row_bits::set(bits.breaks, x, brk);
  row_bits::set(bits.joins, x, joins);
  row_bits::set(bits.merges, x, joins && !brk && !(joins_at(x - 1) && row.above[x] == row.above[x - 1]));
}

// The bits of a row: sixteen pixels a step while the lanes compare depths
// exactly, then one at a time.
[[gnu::always_inline]] inline void fill_row_bits(const row_bits& bits, const row_pixels& row,
                                                 const depth_steps& steps) {
  const std::uint64_t words = row_bits::words(row.width);
  for (std::uint64_t w = 0; w < words; ++w) bits.coded[w] = bits.breaks[w] = bits.joins[w] = bits.merges[w] = 0;
  std::uint64_t x = 0;
  if (steps.lanes_exact()) {
    // The lanes of the previous half block: the left neighbours of lane 0.
    __m128i depth_before = _mm_setzero_si128(), coded_before = depth_before, above_before = depth_before,
            joins_before = depth_before;
    const auto half = [&](std::uint64_t at, __m128i & coded, __m128i & brk, __m128i & joins, __m128i & merges)
        __attribute__((always_inline)) {
      const __m128i depth = load(row.depth + at);
      coded = coded_lanes(depth);
      brk = _mm_or_si128(_mm_or_si128(coded, _mm_alignr_epi8(coded, coded_before, 14)),
                         steps.far_lanes(depth, _mm_alignr_epi8(depth, depth_before, 14)));
      depth_before = depth;
      coded_before = coded;
      if (row.depth_above == nullptr) {
        joins = merges = _mm_setzero_si128();
        return;
      }
      const __m128i up = load(row.above + at);
      // Labels stay below 32768, so the signed compare finds the regions.
      joins =
          _mm_andnot_si128(steps.far_lanes(depth, load(row.depth_above + at)), _mm_cmpgt_epi16(up, _mm_set1_epi16(3)));
      const __m128i same_before = _mm_and_si128(_mm_alignr_epi8(joins, joins_before, 14),
                                                _mm_cmpeq_epi16(up, _mm_alignr_epi8(up, above_before, 14)));
      merges = _mm_andnot_si128(_mm_or_si128(brk, same_before), joins);
      above_before = up;
      joins_before = joins;
    };
    for (; x + 2 * lanes <= row.width; x += 2 * lanes) {
      __m128i coded[2], brk[2], joins[2], merges[2];
      half(x, coded[0], brk[0], joins[0], merges[0]);
      half(x + lanes, coded[1], brk[1], joins[1], merges[1]);
      const auto put = [&](std::uint64_t * words_of, const __m128i* masks) __attribute__((always_inline)) {
        const auto packed = static_cast<std::uint64_t>(lane_bits(_mm_packs_epi16(masks[0], masks[1])) & 0xffffu);
        words_of[x / 64] |= packed << (x % 64);
      };
      put(bits.coded, coded);
      put(bits.breaks, brk);
      put(bits.joins, joins);
      put(bits.merges, merges);
    }
    // The first pixel has no left neighbour.
    if (x > 0) bits.breaks[0] |= 1u;
  }
  for (; x < row.width; ++x) pixel_bits(bits, row, x, steps);
  // The row's end closes the last run and starts none.
  row_bits::set(bits.breaks, row.width, true);
  row_bits::set(bits.coded, row.width, true);
}

// The first break after x.
[[gnu::always_inline]] inline std::uint64_t next_break(const std::uint64_t* breaks, std::uint64_t x) {
  std::uint64_t w = x / 64;
  std::uint64_t later = breaks[w] & (~std::uint64_t{1} << (x % 64));
  while (later == 0) later = breaks[++w];
  return w * 64 + static_cast<std::uint64_t>(__builtin_ctzll(later));
}

// Writes `label` over the coded pixels of a row.
[[gnu::always_inline]] inline void mark_coded(std::uint16_t* labels, const std::int16_t* depth, std::uint64_t width,
                                              std::uint16_t label) {
  const __m128i value = _mm_set1_epi16(static_cast<std::int16_t>(label));
  std::uint64_t x = 0;
  for (; x + lanes <= width; x += lanes) {
    auto* at = reinterpret_cast<__m128i*>(labels + x);
    _mm_storeu_si128(at, _mm_blendv_epi8(_mm_loadu_si128(at), value, coded_lanes(load(depth + x))));
  }
  for (; x < width; ++x)
    if (is_coded(depth[x])) labels[x] = label;
}

// The end of the run of `label` from `x` along a label row.
[[gnu::always_inline]] inline std::uint64_t label_run_end(const std::uint16_t* labels, std::uint64_t x,
                                                          std::uint64_t width) {
  const std::uint16_t label = labels[x];
  const __m128i wanted = _mm_set1_epi16(static_cast<std::int16_t>(label));
  for (++x; x + lanes <= width; x += lanes) {
    const unsigned other = ~lane_bits(_mm_cmpeq_epi16(load(labels + x), wanted)) & 0xffffu;
    if (other != 0) return x + first_lane(other);
  }
  while (x < width && labels[x] == label) ++x;
  return x;
}

[[gnu::always_inline]] inline void fill_labels(std::uint16_t* labels, std::uint64_t x, std::uint64_t end,
                                               std::uint16_t label) {
  const __m128i value = _mm_set1_epi16(static_cast<std::int16_t>(label));
  for (; x + lanes <= end; x += lanes) _mm_storeu_si128(reinterpret_cast<__m128i*>(labels + x), value);
  for (; x < end; ++x) labels[x] = label;
}

// Fills [x, end) in whole blocks as far as the row allows, writing past
// `end` over labels that the row has yet to write.
[[gnu::always_inline]] inline void fill_labels_ahead(std::uint16_t* labels, std::uint64_t x, std::uint64_t end,
                                                     std::uint64_t width, std::uint16_t label) {
  const __m128i value = _mm_set1_epi16(static_cast<std::int16_t>(label));
  for (; x < end && x + lanes <= width; x += lanes) _mm_storeu_si128(reinterpret_cast<__m128i*>(labels + x), value);
  for (; x < end; ++x) labels[x] = label;
}

// The sum of depth[x, end).
[[gnu::always_inline]] inline std::int64_t depth_sum(const std::int16_t* depth, std::uint64_t x, std::uint64_t end) {
  std::int64_t sum = 0;
  const __m128i ones = _mm_set1_epi16(1);
  while (x + lanes <= end) {
    // Each 32-bit lane takes two depths a step: 2^14 steps cannot overflow.
    const std::uint64_t blocks = (end - x) / lanes;
    const std::uint64_t chunk_end = x + lanes * (blocks < (1u << 14) ? blocks : (1u << 14));
    __m128i partial = _mm_setzero_si128();
    for (; x < chunk_end; x += lanes) partial = _mm_add_epi32(partial, _mm_madd_epi16(load(depth + x), ones));
    alignas(16) std::int32_t parts[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(parts), partial);
    sum += std::int64_t{parts[0]} + parts[1] + parts[2] + parts[3];
  }
  for (; x < end; ++x) sum += depth[x];
  return sum;
}

static_assert(sizeof(pixel_position) == 2 * sizeof(std::int32_t), "positions are stored as pairs of 32-bit lanes");

// Writes the positions of [x, end) of row y from `out` on, two a store.
[[gnu::always_inline]] inline void put_positions(pixel_position* out, std::uint64_t x, std::uint64_t end,
                                                 std::uint64_t y) {
  const auto row = static_cast<std::int32_t>(y);
  auto* pairs = reinterpret_cast<__m128i*>(out);
  __m128i pair = _mm_setr_epi32(static_cast<std::int32_t>(x), row, static_cast<std::int32_t>(x) + 1, row);
  const __m128i step = _mm_setr_epi32(2, 0, 2, 0);
  for (; x + 2 <= end; x += 2, ++pairs, pair = _mm_add_epi32(pair, step)) _mm_storeu_si128(pairs, pair);
  if (x < end) *reinterpret_cast<pixel_position*>(pairs) = {static_cast<std::int32_t>(x), row};
}

// Appends the positions of [x, end) of row y to a list with room for them:
// short runs one by one, long ones two positions a store.
inline void append_positions(pixel_list& pixels, std::uint64_t x, std::uint64_t end, std::uint64_t y) {
  if (end - x < 2 * lanes) {
    for (; x < end; ++x) pixels.push_back({static_cast<std::int32_t>(x), static_cast<std::int32_t>(y)});
    return;
  }
  const std::size_t old_size = pixels.size();
  pixels.resize(old_size + (end - x));
  put_positions(pixels.data() + old_size, x, end, y);
}

}  // namespace tessera::label_scans
