// SSE block kernels and row drivers of the epsilon filter: one template per
// stage, its window written out in full for each tap size.

#include <array>
#include <type_traits>

#include "epsilon_internal.h"
#include "sse_helpers.h"

namespace tessera::filter {

namespace {

// Computes the spatial and temporal window means four pixels at a time. A row function runs a
// first block, the middle blocks and a last block, each with its own column penalties, and ends
// with a store fence. A block turns its centre into an epsilon through the noise table, visits the
// window positions its row code allows, and gathers a count and two sums under a match mask. It
// then streams the mean or the return-rate blend and moves the shared cursor on by four pixels, so
// blocks must run from left to right.
template <int Begin, int End, class F>
inline void static_for(F&& f) {
  if constexpr (Begin < End) {
    f(std::integral_constant<int, Begin>{});
    static_for<Begin + 1, End>(f);
  }
}

// Builds the penalties for one tap size, one vector per non-centre column offset in ascending
// order. For tap 5, offset -2 is slot 0 and penalises lanes 0 and 1 of the first block; offset +2
// is slot 3 and penalises lanes 2 and 3 of the last. The middle set stays zero: no window reaches
// further than 4 columns, so only the end blocks can leave the row.
constexpr epsilon_tap_penalties make_penalties(int tap_size) {
  epsilon_tap_penalties sets{};
  const int half = tap_size / 2;
  int slot = 0;
  for (int offset = -half; offset <= half; ++offset) {
    if (offset == 0) continue;
    for (int lane = 0; lane < 4; ++lane) {
      sets.first.vectors[slot][lane] = lane + offset < 0 ? epsilon_column_penalty : 0;
      sets.last.vectors[slot][lane] = lane + offset > 3 ? epsilon_column_penalty : 0;
    }
    ++slot;
  }
  return sets;
}

constexpr std::array<epsilon_tap_penalties, 4> column_penalties = {make_penalties(3), make_penalties(5),
                                                                   make_penalties(7), make_penalties(9)};

// Whether the window row dy away from the block is read for a row code:
// k rows above exist from code k on, k rows below up to code 8 - k; the
// outermost rows of taps 5 to 9 only for interior rows and the inner rows
// whose code says so.
constexpr bool window_row_read(int tap_size, int dy, int row_code) {
  const int half = tap_size / 2;
  if (dy == 0) return true;
  const int k = dy < 0 ? -dy : dy;
  // For tap 9, code 3 skips the row 4 above but reads the one 3 above, and code 5 skips the row 4
  // below but reads the one 3 below. Tap 3 uses the general rule.
  if (k == half && tap_size >= 5) return dy < 0 ? row_code >= 4 : row_code <= 4;
  return dy < 0 ? row_code >= k : row_code <= 8 - k;
}

// Has to match the slot order of make_penalties, which leaves out offset 0: for tap 5 the offsets
// -2, -1, 1, 2 give slots 0, 1, 2, 3. Dx must not be 0.
template <int Tap, int Dx>
constexpr int penalty_slot() {
  return Dx < 0 ? Dx + Tap / 2 : Dx + Tap / 2 - 1;
}

// An offset that is a multiple of 4 keeps the block's 16-byte alignment, as at columns -4, 0 and 4
// of tap 9. This relies on the width being a multiple of 4, so that moving by whole rows keeps it
// too.
template <int Dx>
inline __m128 load_at(const float* pointer) {
  if constexpr (Dx % 4 == 0) return _mm_load_ps(pointer);
  return _mm_loadu_ps(pointer);
}

// Reads one table entry per lane and keeps the lane order. Nothing is clamped here, so every level
// must already be a valid index.
inline __m128 lookup(const float* table, __m128i level) {
  return _mm_setr_ps(table[_mm_extract_epi32(level, 0)], table[_mm_extract_epi32(level, 1)],
                     table[_mm_extract_epi32(level, 2)], table[_mm_extract_epi32(level, 3)]);
}

inline __m128 distance(__m128 centre_i, __m128 centre_q, __m128 n_i, __m128 n_q) {
  return _mm_add_ps(sse::abs(_mm_sub_ps(centre_i, n_i)), sse::abs(_mm_sub_ps(centre_q, n_q)));
}

// Calls visit(dy, dx, offset) for every position of the window rows the row
// code lets read, in window order (rows from the top, left to right).
template <int Tap, class Visit>
inline void for_each_window_position(int row_code, std::int32_t width, Visit&& visit) {
  constexpr int half = Tap / 2;
  static_for<-half, half + 1>([&](auto dy_constant) {
    constexpr int dy = decltype(dy_constant)::value;
    // Leaves only this row's lambda, so the later rows are still visited. The row code is a
    // run-time value, while dy and dx stay compile-time constants for the visitor.
    if (!window_row_read(Tap, dy, row_code)) return;
    // Widened before the multiplication, so the row offset is not computed in 32 bits.
    const std::ptrdiff_t row = static_cast<std::ptrdiff_t>(dy) * width;
    static_for<-half, half + 1>([&](auto dx_constant) {
      visit(dy_constant, dx_constant, row + decltype(dx_constant)::value);
    });
  });
}

// Where the distance d of a position at column offset Dx is within epsilon;
// columns outside the row carry the penalty and so never match below it.
template <int Tap, int Dx>
inline __m128 matches(__m128 d, __m128 epsilon, const epsilon_penalty_set* penalties) {
  // The centre column has no penalty vector, so tap 1 can pass a null pointer. The penalties are
  // stored as integers and converted here. A NaN distance compares false and never matches.
  if constexpr (Dx != 0)
    d = _mm_add_ps(d, _mm_cvtepi32_ps(_mm_load_si128(
                          reinterpret_cast<const __m128i*>(penalties->vectors[penalty_slot<Tap, Dx>()]))));
  return _mm_cmple_ps(d, epsilon);
}

// The count must be at least 1 in every lane, which holds because both kinds of block count the
// centre. The streaming stores need 16-byte aligned destinations and a later fence.
inline void store_mean(const epsilon_block_cursor& cursor, __m128i count, __m128 sum_i, __m128 sum_q) {
  const __m128 inverse = _mm_div_ps(_mm_set1_ps(1.0f), _mm_cvtepi32_ps(count));
  _mm_stream_ps(cursor.destination_i, _mm_mul_ps(inverse, sum_i));
  _mm_stream_ps(cursor.destination_q, _mm_mul_ps(inverse, sum_q));
}

inline void advance(epsilon_block_cursor& cursor) {
  cursor.source_i += 4;
  cursor.source_q += 4;
  cursor.destination_i += 4;
  cursor.destination_q += 4;
  if (cursor.guide_i != nullptr) {
    cursor.guide_i += 4;
    cursor.guide_q += 4;
  }
  if (cursor.past_i != nullptr) {
    cursor.past_i += 4;
    cursor.past_q += 4;
  }
}

inline void prefetch_ahead(const epsilon_block_cursor& cursor, const float* window_i, const float* window_q,
                           std::int32_t width, std::uintptr_t boundary) {
  // The mask test needs a boundary that is a power of two. Blocks whose source is not on that
  // boundary request nothing.
  if ((reinterpret_cast<std::uintptr_t>(cursor.source_i) & (boundary - 1)) != 0) return;
  sse::prefetch_t2(cursor.source_i + 32);
  sse::prefetch_t2(cursor.source_q + 32);
  sse::prefetch_t2(window_i + 32);
  sse::prefetch_t2(window_q + 32);
  sse::prefetch_t2(cursor.source_i + width + 32);
  sse::prefetch_t2(cursor.source_q + width + 32);
}

}  // namespace

// Taps 3, 5, 7 and 9 give indices 0 to 3. Tap 1 has no entry and must not be passed.
const epsilon_tap_penalties& epsilon_column_penalties(int tap_size) {
  return column_penalties[static_cast<std::size_t>((tap_size - 3) / 2)];
}

// Averages the source pixels whose guide values lie close to the centre's guide values. Source and
// guide share the same offsets, so their planes must have the same layout and width.
template <int Tap>
void epsilon_spatial_simd_block(int row_code, epsilon_block_cursor& cursor, const epsilon_penalty_set& penalties,
                                std::int32_t verylow_threshold, std::int32_t width, const float* noise_table) {
  const __m128 g_i = _mm_load_ps(cursor.guide_i);
  const __m128 g_q = _mm_load_ps(cursor.guide_q);
  const __m128 epsilon = lookup(noise_table, epsilon_level_simd(g_i, g_q, verylow_threshold));
  __m128i count = _mm_setzero_si128();
  // Starting from -0.0 leaves the first term unchanged, sign of zero included; +0.0 would turn a
  // sum of -0.0 terms into +0.0.
  __m128 sum_i = _mm_set1_ps(-0.0f);
  __m128 sum_q = _mm_set1_ps(-0.0f);
  for_each_window_position<Tap>(row_code, width, [&](auto dy_constant, auto dx_constant, std::ptrdiff_t offset) {
    constexpr int dy = decltype(dy_constant)::value;
    constexpr int dx = decltype(dx_constant)::value;
    if constexpr (dy == 0 && dx == 0) {
      // The centre always counts and is never compared.
      count = _mm_add_epi32(count, _mm_set1_epi32(1));
      sum_i = _mm_add_ps(sum_i, _mm_load_ps(cursor.source_i));
      sum_q = _mm_add_ps(sum_q, _mm_load_ps(cursor.source_q));
    } else {
      const __m128 d =
          distance(g_i, g_q, load_at<dx>(cursor.guide_i + offset), load_at<dx>(cursor.guide_q + offset));
      const __m128 match = matches<Tap, dx>(d, epsilon, &penalties);
      // A matching lane is all ones, which is -1 as an integer, so subtracting it adds 1 to the
      // count.
      count = _mm_sub_epi32(count, _mm_castps_si128(match));
      sum_i = sse::add_where(sum_i, load_at<dx>(cursor.source_i + offset), match);
      sum_q = sse::add_where(sum_q, load_at<dx>(cursor.source_q + offset), match);
    }
  });
  store_mean(cursor, count, sum_i, sum_q);
  advance(cursor);
}

// Expects the count and sums to include the centre once. With centre 10, matched past pixels 12
// and 14 and rate 0.5, the count is 3 and the sum 36: (36 - 10) / 2 * 0.5 + 10 * 0.5 = 11.5.
void epsilon_return_rate_blend_simd(const epsilon_block_cursor& cursor, __m128i count, __m128 sum_i, __m128 sum_q,
                                    __m128 centre_i, __m128 centre_q, float rate) {
  const __m128 matched = _mm_castsi128_ps(_mm_cmpgt_epi32(count, _mm_set1_epi32(1)));
  const __m128 count_f = _mm_cvtepi32_ps(count);
  // Without a match the count is 1, and taking off the centre would divide by zero, so those lanes
  // keep 1 as divisor.
  const __m128 divisor = _mm_blendv_ps(count_f, _mm_sub_ps(count_f, _mm_set1_ps(1.0f)), matched);
  const __m128 inverse = _mm_div_ps(_mm_set1_ps(1.0f), divisor);
  const __m128 r = _mm_and_ps(_mm_set1_ps(rate), matched);
  const __m128 keep = _mm_sub_ps(_mm_set1_ps(1.0f), r);
  const auto blend = [&](__m128 sum, __m128 centre) {
    const __m128 mixed = _mm_add_ps(_mm_mul_ps(_mm_mul_ps(_mm_sub_ps(sum, centre), inverse), r), _mm_mul_ps(centre, keep));
    // Unmatched lanes take the centre itself, because the arithmetic could change it: an infinite
    // centre gives inf - inf, which is NaN.
    return _mm_blendv_ps(centre, mixed, matched);
  };
  _mm_stream_ps(cursor.destination_i, blend(sum_i, centre_i));
  _mm_stream_ps(cursor.destination_q, blend(sum_q, centre_q));
}

// Averages the current pixel with the past pixels close to it. The count and sums start with the
// current pixel, so every past position is compared, the co-located one included, and tap 3 can
// count up to 10.
template <int Tap>
void epsilon_temporal_simd_block(int row_code, epsilon_block_cursor& cursor,
                                 const epsilon_penalty_set* penalties, std::int32_t verylow_threshold,
                                 std::int32_t width, std::uint8_t return_rate_enable, float return_rate,
                                 const float* noise_table) {
  const __m128 c_i = _mm_load_ps(cursor.source_i);
  const __m128 c_q = _mm_load_ps(cursor.source_q);
  const __m128 epsilon = lookup(noise_table, epsilon_level_simd(c_i, c_q, verylow_threshold));
  __m128i count = _mm_set1_epi32(1);
  __m128 sum_i = c_i;
  __m128 sum_q = c_q;
  for_each_window_position<Tap>(row_code, width, [&](auto, auto dx_constant, std::ptrdiff_t offset) {
    constexpr int dx = decltype(dx_constant)::value;
    const __m128 p_i = load_at<dx>(cursor.past_i + offset);
    const __m128 p_q = load_at<dx>(cursor.past_q + offset);
    const __m128 match = matches<Tap, dx>(distance(c_i, c_q, p_i, p_q), epsilon, penalties);
    count = _mm_sub_epi32(count, _mm_castps_si128(match));
    sum_i = sse::add_where(sum_i, p_i, match);
    sum_q = sse::add_where(sum_q, p_q, match);
  });
  if (return_rate_enable != 0)
    epsilon_return_rate_blend_simd(cursor, count, sum_i, sum_q, c_i, c_q, return_rate);
  else
    store_mean(cursor, count, sum_i, sum_q);
  advance(cursor);
}

// The window is the co-located past pixel alone, so the width and penalties are never used and 0
// and null will do. No fence is issued here; that is left to the code that runs the blocks.
void epsilon_temporal_simd_block_tap1(epsilon_block_cursor& cursor, std::int32_t verylow_threshold,
                                      std::uint8_t return_rate_enable, float return_rate, const float* noise_table) {
  epsilon_temporal_simd_block<1>(4, cursor, nullptr, verylow_threshold, 0, return_rate_enable, return_rate,
                                 noise_table);
}

// The cursor must stand at the start of a row and ends at the start of the next. The width must be
// a multiple of 4 and at least 8, since a first and a last block always run: width 16 gives one
// first, two middle and one last block.
template <int Tap>
void epsilon_spatial_simd_row(int row_code, epsilon_block_cursor& cursor, std::int32_t verylow_threshold,
                              std::int32_t width, const float* noise_table) {
  const epsilon_tap_penalties& penalties = epsilon_column_penalties(Tap);
  prefetch_ahead(cursor, cursor.guide_i, cursor.guide_q, width, 32);
  epsilon_spatial_simd_block<Tap>(row_code, cursor, penalties.first, verylow_threshold, width, noise_table);
  for (std::int32_t block = 0; block < width / 4 - 2; ++block) {
    // Block 0 is the row's second block, so this runs at pixels 16, 32 and so on.
    if (block % 4 == 3) prefetch_ahead(cursor, cursor.guide_i, cursor.guide_q, width, 32);
    epsilon_spatial_simd_block<Tap>(row_code, cursor, penalties.middle, verylow_threshold, width, noise_table);
  }
  epsilon_spatial_simd_block<Tap>(row_code, cursor, penalties.last, verylow_threshold, width, noise_table);
  // Streaming stores are weakly ordered; the fence puts this row's writes before any store that
  // follows.
  _mm_sfence();
}

// Walks the row as the spatial form does, with the past planes as the window and prefetches tied
// to 64-byte boundaries of the current plane.
template <int Tap>
void epsilon_temporal_simd_row(int row_code, epsilon_block_cursor& cursor, std::int32_t verylow_threshold,
                               std::int32_t width, std::uint8_t return_rate_enable, float return_rate,
                               const float* noise_table) {
  const epsilon_tap_penalties& penalties = epsilon_column_penalties(Tap);
  prefetch_ahead(cursor, cursor.past_i, cursor.past_q, width, 64);
  epsilon_temporal_simd_block<Tap>(row_code, cursor, &penalties.first, verylow_threshold, width,
                                   return_rate_enable, return_rate, noise_table);
  for (std::int32_t block = 0; block < width / 4 - 2; ++block) {
    if (block % 4 == 3) prefetch_ahead(cursor, cursor.past_i, cursor.past_q, width, 64);
    epsilon_temporal_simd_block<Tap>(row_code, cursor, &penalties.middle, verylow_threshold, width,
                                     return_rate_enable, return_rate, noise_table);
  }
  epsilon_temporal_simd_block<Tap>(row_code, cursor, &penalties.last, verylow_threshold, width, return_rate_enable,
                                   return_rate, noise_table);
  _mm_sfence();
}

// The templates are defined in this source file, so each tap size used elsewhere has to be
// instantiated here. The row functions look up column penalties, so the tap list may hold only 3,
// 5, 7 and 9.
#define TSFILTER_EPSILON_INSTANTIATE(N)                                                                       \
  template void epsilon_spatial_simd_block<N>(int, epsilon_block_cursor&, const epsilon_penalty_set&,          \
                                              std::int32_t, std::int32_t, const float*);                       \
  template void epsilon_temporal_simd_block<N>(int, epsilon_block_cursor&, const epsilon_penalty_set*,         \
                                               std::int32_t, std::int32_t, std::uint8_t, float, const float*); \
  template void epsilon_spatial_simd_row<N>(int, epsilon_block_cursor&, std::int32_t, std::int32_t,            \
                                            const float*);                                                     \
  template void epsilon_temporal_simd_row<N>(int, epsilon_block_cursor&, std::int32_t, std::int32_t,           \
                                             std::uint8_t, float, const float*);
TSFILTER_EPSILON_TAPS(TSFILTER_EPSILON_INSTANTIATE)
#undef TSFILTER_EPSILON_INSTANTIATE

}  // namespace tessera::filter
