/*
 * Counts the valid depths of a row and bins its unfiltered depths by distance. In both kernels a
 * SIMD loop takes the front of the row and answers how many values it read, and a scalar loop
 * resumes at that index, so each value is seen once. The caller passes the form, which
 * chosen_blockage_row_form can supply. Histogram counts are added to what the bins already hold.
 */
#include "processing/blockage_rows.h"

#include <algorithm>

#include "filter_engine/depth_codes.h"
#include "processing/blockage_rows_avx2.h"
#include "processing/blockage_rows_simd.h"
#include "tq/cpu.h"
#include "tq/simd_lanes.h"

namespace tessera {
namespace {

constexpr std::size_t uncounted_bin = depth_histogram_bins;
constexpr std::size_t bin_width = 100;  // millimetres
constexpr auto saturated_code = static_cast<std::int16_t>(depth_code::saturated);

struct sse_lanes : tq::simd::sse_lanes {
  static ints sub8(ints a, ints b) { return _mm_sub_epi8(a, b); }
  static ints greater8(ints v, std::int8_t limit) { return _mm_cmpgt_epi8(v, _mm_set1_epi8(limit)); }
  // min(value >> 2, 255) of two vectors as bytes, sign bit flipped.
  static ints flipped_quarters(ints a, ints b) {
    // The logical shift turns a negative value into at least 8192, which the packing saturates to
    // 255. Depth 100 becomes 25, flipped -103, and exceeds the first limit of -104; depth 99
    // becomes 24, flipped -104, and does not.
    return _mm_xor_si128(_mm_packus_epi16(_mm_srli_epi16(a, 2), _mm_srli_epi16(b, 2)), _mm_set1_epi8(-128));
  }
  static ints negative_or_32002(ints v) {
    // The compare sets all bits of a 32002 lane, so its sign bit is set like a negative value's;
    // the arithmetic shift then spreads that bit into a -1 mask.
    return _mm_srai_epi16(_mm_or_si128(v, _mm_cmpeq_epi16(v, _mm_set1_epi16(saturated_code))), 15);
  }
  // Subtracting the -1 masks counts; pairs of 16-bit masks make -2.
  static ints add_valid(ints lanes, const float* p) {
    return _mm_sub_epi32(
        lanes, _mm_castps_si128(_mm_cmplt_ps(_mm_loadu_ps(p), _mm_set1_ps(static_cast<float>(depth_code::invalid)))));
  }
  static ints add_valid(ints lanes, const std::int16_t* p) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i below = _mm_cmplt_epi16(v, _mm_set1_epi16(static_cast<std::int16_t>(depth_code::invalid)));
    return _mm_sub_epi32(lanes, _mm_madd_epi16(below, _mm_set1_epi16(1)));
  }
  // The sixteen byte lanes added up.
  static std::uint32_t lane_sum8(ints counts) { return lane_sum32(_mm_sad_epu8(counts, _mm_setzero_si128())); }
  // The eight 16-bit lanes (each below 32768) added up.
  static std::uint32_t lane_sum16(ints counts) { return lane_sum32(_mm_madd_epi16(counts, _mm_set1_epi16(1))); }
  static std::uint32_t lane_sum32(ints counts) {
    // Folds the halves, then the neighbours: {1, 2, 3, 4} becomes {4, 6, 4, 6}, then 10 in every
    // lane.
    const __m128i pairs = _mm_add_epi32(counts, _mm_shuffle_epi32(counts, 0x4E));
    return static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_add_epi32(pairs, _mm_shuffle_epi32(pairs, 0xB1))));
  }
};

template <typename T>
std::uint64_t count_valid(const T* depth, std::uint64_t count, blockage_row_form form) {
  std::uint64_t valid = 0;
  std::uint64_t k = 0;
  if (form == blockage_row_form::avx2) k = count_valid_avx2(depth, count, valid);
  if (form == blockage_row_form::sse) k = blockage_simd::count_valid<sse_lanes>(depth, count, valid);
  // With the portable form k is still 0 and this loop reads the whole row. A NaN compares false
  // here, as in the vector compares.
  for (; k < count; ++k) valid += depth[k] < static_cast<T>(depth_code::invalid) ? 1 : 0;
  return valid;
}

void histogram_portable(const std::uint16_t* first, std::uint64_t begin, std::uint64_t count, std::int64_t stride,
                        std::array<std::uint32_t, depth_histogram_bins>& bins) {
  // Four interleaved histograms, so that a run of equal depths does not
  // wait on one counter.
  std::array<std::array<std::uint32_t, depth_histogram_bins + 1>, 4> parts{};
  for (std::uint64_t k = begin; k < count; ++k) {
    // The index is signed because a negative stride walks backwards: k = 2 with stride -4 reads
    // first[-8]. Uncounted values land in the extra last slot, which the summing below leaves out.
    ++parts[k & 3][depth_bin_of(static_cast<std::int16_t>(first[static_cast<std::int64_t>(k) * stride]))];
  }
  for (const auto& part : parts) {
    for (std::size_t b = 0; b < depth_histogram_bins; ++b) bins[b] += part[b];
  }
}

}  // namespace

blockage_row_form chosen_blockage_row_form() {
  static const blockage_row_form form = [] {
    switch (tq::cpu::widest_form()) {
      case tq::cpu::simd_form::avx2:
        return blockage_row_form::avx2;
      case tq::cpu::simd_form::sse41:
        return blockage_row_form::sse;
      case tq::cpu::simd_form::portable:
        break;
    }
    return blockage_row_form::portable;
  }();
  return form;
}

std::uint64_t count_valid_depths(const float* depth, std::uint64_t count, blockage_row_form form) {
  return count_valid(depth, count, form);
}

std::uint64_t count_valid_depths(const std::int16_t* depth, std::uint64_t count, blockage_row_form form) {
  return count_valid(depth, count, form);
}

std::size_t depth_bin_of(std::int16_t value) {
  // This test must precede the division: a negative value cast to size_t would be huge and get
  // clamped into the last bin.
  if (value < 0 || value == saturated_code) return uncounted_bin;
  // 250 falls in bin 2 and 1000 in bin 10; 32001 would give 320 and is clamped to 10.
  return std::min<std::size_t>(static_cast<std::size_t>(value) / bin_width, depth_histogram_bins - 1);
}

void add_depth_histogram(const std::uint16_t* first, std::uint64_t count, std::int64_t stride,
                         std::array<std::uint32_t, depth_histogram_bins>& bins, blockage_row_form form) {
  std::uint64_t k = 0;
  if (stride == 1 && form == blockage_row_form::avx2) k = add_histogram_avx2(first, count, bins.data());
  if (stride == 1 && form == blockage_row_form::sse) k = blockage_simd::add_histogram<sse_lanes>(first, count, bins.data());
  // Skipped when the vectors consumed the whole row, which saves clearing and summing the four
  // partial histograms.
  if (k < count) histogram_portable(first, k, count, stride, bins);
}

}  // namespace tessera
