#pragma once

// The row scans of the labelling, eight pixels at a time: where a run of
// joined depths ends, which pixels under a run may join a region above,
// where a run of one label ends, and the run's sums and writes. Depths are
// signed 16-bit values; each scan gives what its one-pixel loop gives.

#include <smmintrin.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "depth_codes.h"

namespace tessera::label_scans {

constexpr std::uint64_t lanes = 8;

// Invalid pixels and the codes above saturation get no region.
inline bool is_coded(std::int32_t depth) {
  return depth == depth_code::signed_invalid || depth > depth_code::signed_saturated;
}

inline __m128i load(const void* at) { return _mm_loadu_si128(static_cast<const __m128i*>(at)); }

inline unsigned lane_bits(__m128i mask) { return static_cast<unsigned>(_mm_movemask_epi8(mask)); }

// The lane of the lowest set bit pair.
inline std::uint64_t first_lane(unsigned bits) { return static_cast<std::uint64_t>(__builtin_ctz(bits)) / 2; }

// Whether two depths join: they differ by less than the step limit.
class depth_steps {
 public:
  explicit depth_steps(std::int32_t max_delta)
      : max_delta_(max_delta),
        // The saturated 16-bit difference decides exactly for limits up to
        // 32767; no limit above 1 leaves nothing to join.
        lanes_exact_(max_delta >= 1 && max_delta <= 32767),
        largest_far_step_(_mm_set1_epi16(static_cast<std::int16_t>(lanes_exact_ ? max_delta - 1 : 0))) {}

  bool near(std::int32_t a, std::int32_t b) const { return std::abs(a - b) < max_delta_; }
  bool lanes_exact() const { return lanes_exact_; }
  // Lanes whose depths do not join; only when lanes_exact().
  __m128i far_lanes(__m128i a, __m128i b) const {
    const __m128i step = _mm_max_epi16(_mm_subs_epi16(a, b), _mm_subs_epi16(b, a));
    return _mm_cmpgt_epi16(step, largest_far_step_);
  }

 private:
  std::int32_t max_delta_;
  bool lanes_exact_;
  __m128i largest_far_step_;
};

inline __m128i coded_lanes(__m128i depth) {
  return _mm_or_si128(_mm_cmpeq_epi16(depth, _mm_set1_epi16(static_cast<std::int16_t>(depth_code::invalid))),
                      _mm_cmpgt_epi16(depth, _mm_set1_epi16(static_cast<std::int16_t>(depth_code::saturated))));
}

// The end of the run of joined depths from `x` (not coded): neighbours along
// the row join while both are uncoded and near.
inline std::uint64_t joined_run_end(const std::int16_t* depth, std::uint64_t x, std::uint64_t width,
                                    const depth_steps& steps) {
  ++x;
  if (steps.lanes_exact()) {
    for (; x + lanes <= width; x += lanes) {
      const __m128i here = load(depth + x);
      const unsigned breaks = lane_bits(_mm_or_si128(coded_lanes(here), steps.far_lanes(here, load(depth + x - 1))));
      if (breaks != 0) return x + first_lane(breaks);
    }
  }
  for (; x < width; ++x)
    if (is_coded(depth[x]) || !steps.near(depth[x], depth[x - 1])) break;
  return x;
}

// Bits of the lanes from `x` whose label above is a region other than
// `label` and `joined`, at a depth near the pixel's.
inline unsigned joining_lanes(const std::int16_t* depth, const std::int16_t* depth_above, const std::uint16_t* above,
                              std::uint64_t x, std::uint32_t label, std::uint32_t joined, const depth_steps& steps) {
  const __m128i up = load(above + x);
  const __m128i other = _mm_or_si128(_mm_cmpeq_epi16(up, _mm_set1_epi16(static_cast<std::int16_t>(label))),
                                     _mm_cmpeq_epi16(up, _mm_set1_epi16(static_cast<std::int16_t>(joined))));
  // Labels stay below 32768, so the signed compare finds the regions.
  const __m128i region = _mm_cmpgt_epi16(up, _mm_set1_epi16(3));
  const __m128i not_joinable = _mm_or_si128(other, steps.far_lanes(load(depth + x), load(depth_above + x)));
  return lane_bits(_mm_andnot_si128(not_joinable, region));
}

// The end of the run of `label` from `x` along a label row.
inline std::uint64_t label_run_end(const std::uint16_t* labels, std::uint64_t x, std::uint64_t width) {
  const std::uint16_t label = labels[x];
  const __m128i wanted = _mm_set1_epi16(static_cast<std::int16_t>(label));
  for (++x; x + lanes <= width; x += lanes) {
    const unsigned other = ~lane_bits(_mm_cmpeq_epi16(load(labels + x), wanted)) & 0xffffu;
    if (other != 0) return x + first_lane(other);
  }
  while (x < width && labels[x] == label) ++x;
  return x;
}

inline void fill_labels(std::uint16_t* labels, std::uint64_t x, std::uint64_t end, std::uint16_t label) {
  const __m128i value = _mm_set1_epi16(static_cast<std::int16_t>(label));
  for (; x + lanes <= end; x += lanes) _mm_storeu_si128(reinterpret_cast<__m128i*>(labels + x), value);
  for (; x < end; ++x) labels[x] = label;
}

// Fills [x, end) in whole blocks as far as the row allows, writing past
// `end` over labels that the row has yet to write.
inline void fill_labels_ahead(std::uint16_t* labels, std::uint64_t x, std::uint64_t end, std::uint64_t width,
                              std::uint16_t label) {
  const __m128i value = _mm_set1_epi16(static_cast<std::int16_t>(label));
  for (; x < end && x + lanes <= width; x += lanes) _mm_storeu_si128(reinterpret_cast<__m128i*>(labels + x), value);
  for (; x < end; ++x) labels[x] = label;
}

// The sum of depth[x, end).
inline std::int64_t depth_sum(const std::int16_t* depth, std::uint64_t x, std::uint64_t end) {
  std::int64_t sum = 0;
  const __m128i ones = _mm_set1_epi16(1);
  while (x + lanes <= end) {
    // Each 32-bit lane takes two depths a step: 2^14 steps cannot overflow.
    const std::uint64_t chunk_end = x + lanes * std::min<std::uint64_t>((end - x) / lanes, 1u << 14);
    __m128i partial = _mm_setzero_si128();
    for (; x < chunk_end; x += lanes) partial = _mm_add_epi32(partial, _mm_madd_epi16(load(depth + x), ones));
    alignas(16) std::int32_t parts[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(parts), partial);
    sum += std::int64_t{parts[0]} + parts[1] + parts[2] + parts[3];
  }
  for (; x < end; ++x) sum += depth[x];
  return sum;
}

}  // namespace tessera::label_scans
