// The AVX2 form of the blockage row kernels (compiled with -mavx2).

#include "processing/blockage_rows_avx2.h"

#include "filter_engine/depth_codes.h"
#include "processing/blockage_rows_simd.h"
#include "tq/simd_lanes.h"

namespace tessera {
namespace {

struct avx2_lanes : tq::simd::avx2_lanes {
  static ints sub8(ints a, ints b) { return _mm256_sub_epi8(a, b); }
  static ints greater8(ints v, std::int8_t limit) { return _mm256_cmpgt_epi8(v, _mm256_set1_epi8(limit)); }
  // min(value >> 2, 255) of two vectors as bytes, sign bit flipped; the
  // packing interleaves the halves, which counting does not mind.
  static ints flipped_quarters(ints a, ints b) {
    return _mm256_xor_si256(_mm256_packus_epi16(_mm256_srli_epi16(a, 2), _mm256_srli_epi16(b, 2)),
                            _mm256_set1_epi8(-128));
  }
  static ints negative_or_32002(ints v) {
    const __m256i saturated = _mm256_set1_epi16(static_cast<std::int16_t>(depth_code::saturated));
    return _mm256_srai_epi16(_mm256_or_si256(v, _mm256_cmpeq_epi16(v, saturated)), 15);
  }
  // Subtracting the -1 masks counts; pairs of 16-bit masks make -2.
  static ints add_valid(ints lanes, const float* p) {
    const __m256 below =
        _mm256_cmp_ps(_mm256_loadu_ps(p), _mm256_set1_ps(static_cast<float>(depth_code::invalid)), _CMP_LT_OQ);
    return _mm256_sub_epi32(lanes, _mm256_castps_si256(below));
  }
  static ints add_valid(ints lanes, const std::int16_t* p) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i below = _mm256_cmpgt_epi16(_mm256_set1_epi16(static_cast<std::int16_t>(depth_code::invalid)), v);
    return _mm256_sub_epi32(lanes, _mm256_madd_epi16(below, _mm256_set1_epi16(1)));
  }
  // The thirty-two byte lanes added up.
  static std::uint32_t lane_sum8(ints counts) { return lane_sum32(_mm256_sad_epu8(counts, _mm256_setzero_si256())); }
  // The sixteen 16-bit lanes (each below 32768) added up.
  static std::uint32_t lane_sum16(ints counts) { return lane_sum32(_mm256_madd_epi16(counts, _mm256_set1_epi16(1))); }
  static std::uint32_t lane_sum32(ints counts) {
    __m128i sum = _mm_add_epi32(_mm256_castsi256_si128(counts), _mm256_extracti128_si256(counts, 1));
    sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, 0x4E));
    return static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_add_epi32(sum, _mm_shuffle_epi32(sum, 0xB1))));
  }
};

}  // namespace

std::uint64_t count_valid_avx2(const float* depth, std::uint64_t count, std::uint64_t& valid) {
  return blockage_simd::count_valid<avx2_lanes>(depth, count, valid);
}

std::uint64_t count_valid_avx2(const std::int16_t* depth, std::uint64_t count, std::uint64_t& valid) {
  return blockage_simd::count_valid<avx2_lanes>(depth, count, valid);
}

std::uint64_t add_histogram_avx2(const std::uint16_t* values, std::uint64_t count, std::uint32_t* bins) {
  return blockage_simd::add_histogram<avx2_lanes>(values, count, bins);
}

}  // namespace tessera
