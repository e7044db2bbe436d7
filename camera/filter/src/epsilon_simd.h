#pragma once

// The vector stage functions of the epsilon filter, written once over the
// lane operations V of simd_sse.h or simd_avx2.h: the pre-smoothing, the
// tap-1 copy, and the spatial and temporal window means of every allowed tap
// size, each window written out in full at compile time (every position
// forced inline). Every lane does the same operations in the same order
// whatever the width of V. Every function here has V among its template
// parameters, so that the AVX2 form shares no code with the SSE form.
//
// Each window stage has two forms of its block: one for the blocks inside
// the image, whose whole window lies in it, and one for the blocks at a
// row's ends or in the rows at the top and bottom, which adds each
// column's penalty and reads the rows its row code lets it read. The edge
// blocks are a few in a row and the border rows a few in an image, so they
// share one form rather than one per side and row code: a stage takes the
// same time within a benchmark's noise, and the compiler's work is less
// than half of what a form per case took.

#include <xmmintrin.h>

#include <cstddef>
#include <cstdint>
#include <utility>

#include "epsilon_internal.h"

namespace tessera::filter::epsilon_simd {

// Where a block lies in its row: which of its lanes have window columns
// outside the row (a row as wide as one block is both first and last).
enum class side { first, middle, last, only };

// Window columns outside the row get this added to their distance, so they
// never match below it.
inline constexpr float column_penalty = 65536.0f;

// The column penalties of a block of `Lanes` pixels at side `at` for tap
// `Tap`: one vector per non-centre column offset in ascending order
// (-h .. -1, +1 .. +h); a lane holds the penalty where that neighbour column
// lies outside the row, and 0 elsewhere (the distances are sums of absolute
// values, so adding 0 leaves each as it was).
template <int Lanes, int Tap>
struct column_penalties {
  alignas(32) float vectors[Tap > 1 ? Tap - 1 : 1][Lanes] = {};

  constexpr explicit column_penalties(side at) {
    constexpr int half = Tap / 2;
    const bool left = at == side::first || at == side::only;
    const bool right = at == side::last || at == side::only;
    int slot = 0;
    for (int offset = -half; offset <= half; ++offset) {
      if (offset == 0) continue;
      for (int lane = 0; lane < Lanes; ++lane) {
        const bool outside = (left && lane + offset < 0) || (right && lane + offset >= Lanes);
        vectors[slot][lane] = outside ? column_penalty : 0.0f;
      }
      ++slot;
    }
  }
};

template <int Lanes, int Tap>
inline constexpr column_penalties<Lanes, Tap> penalties[] = {
    column_penalties<Lanes, Tap>(side::first), column_penalties<Lanes, Tap>(side::middle),
    column_penalties<Lanes, Tap>(side::last), column_penalties<Lanes, Tap>(side::only)};

template <int Lanes, int Tap>
const column_penalties<Lanes, Tap>& penalties_at(side at) {
  return penalties<Lanes, Tap>[static_cast<int>(at)];
}

// Confidence level of the centres: (min(|a| + |b|, 65664) truncated + 128 -
// verylow) >> 7, clamped to the table (a NaN confidence takes the limit).
template <class V>
typename V::ints level(typename V::floats a, typename V::floats b, std::int32_t verylow_threshold) {
  const auto confidence = V::min(V::add(V::abs(a), V::abs(b)), V::set(epsilon_confidence_limit));
  const auto shifted = V::sub(V::add(V::truncate(confidence), V::set(128)), V::set(verylow_threshold));
  const auto clamped = V::max(V::template shift_right_signed<7>(shifted), V::set(0));
  return V::min(clamped, V::set(epsilon_table_size - 1));
}

// a + (mask ? b : -0.0): adding -0.0 leaves every value as it was, so a
// masked term is exactly a skipped one.
template <class V>
[[gnu::always_inline]] inline typename V::floats add_where(typename V::floats a, typename V::floats b,
                                                           typename V::floats mask) {
  return V::add(a, V::select(mask, b, V::set(-0.0f)));
}

template <class V>
[[gnu::always_inline]] inline typename V::floats distance(typename V::floats centre_i, typename V::floats centre_q,
                                                          typename V::floats n_i, typename V::floats n_q) {
  return V::add(V::abs(V::sub(centre_i, n_i)), V::abs(V::sub(centre_q, n_q)));
}

// A load at column offset Dx from a vector's own position: aligned where
// the offset keeps the vector's alignment.
template <class V, int Dx>
[[gnu::always_inline]] inline typename V::floats load_at(const float* p) {
  if constexpr (Dx % V::width == 0) return V::load(p);
  return V::loadu(p);
}

// Where d is within epsilon; at an edge block with the penalty of column
// offset Dx added.
template <class V, int Tap, bool Edge, int Dx>
[[gnu::always_inline]] inline typename V::floats matches(typename V::floats d, typename V::floats epsilon,
                                                         const column_penalties<V::width, Tap>* penalties) {
  if constexpr (Edge && Dx != 0) {
    constexpr int slot = Dx < 0 ? Dx + Tap / 2 : Dx + Tap / 2 - 1;
    d = V::add(d, V::load(penalties->vectors[slot]));
  }
  return V::le(d, epsilon);
}

// Whether the window row Dy away from the block is read for a row code
// (code 4 reads them all):
// k rows above exist from code k on, k rows below up to code 8 - k; the
// outermost rows of taps 5 to 9 only for interior rows and the inner rows
// whose code says so.
template <class V, int Tap, int Dy>
bool window_row_read(int row_code) {
  constexpr int half = Tap / 2;
  constexpr int k = Dy < 0 ? -Dy : Dy;
  if constexpr (Dy == 0)
    return true;
  else if constexpr (k == half && Tap >= 5)
    return Dy < 0 ? row_code >= 4 : row_code <= 4;
  else
    return Dy < 0 ? row_code >= k : row_code <= 8 - k;
}

// One block's centre (the guide values in the spatial stage, the current
// values in the temporal one), its epsilon, the running count and sums, and
// at an edge block the column penalties of its side.
template <class V, int Tap>
struct block_state {
  typename V::floats centre_i, centre_q, epsilon;
  typename V::ints count;
  typename V::floats sum_i, sum_q;
  const column_penalties<V::width, Tap>* penalties;
};

// Calls kernel.position<Edge, Dy, Dx>(state, index) for every position of
// the window rows the row code lets read, in window order (rows from the
// top, each left to right), every call forced inline.
template <class V, int Tap, bool Edge, int Dy, class Kernel, int... Columns>
[[gnu::always_inline]] inline void window_row(const Kernel& kernel, block_state<V, Tap>& s, std::int64_t row,
                                              std::integer_sequence<int, Columns...>) {
  (kernel.template position<Edge, Dy, Columns - Tap / 2>(s, row + (Columns - Tap / 2)), ...);
}

template <class V, int Tap, bool Edge, class Kernel, int... Rows>
[[gnu::always_inline]] inline void window(const Kernel& kernel, block_state<V, Tap>& s, std::int64_t k,
                                          std::int64_t width, int row_code, std::integer_sequence<int, Rows...>) {
  constexpr int half = Tap / 2;
  ((!Edge || window_row_read<V, Tap, Rows - half>(row_code)
        ? window_row<V, Tap, Edge, Rows - half>(kernel, s, k + (Rows - half) * width,
                                                std::make_integer_sequence<int, Tap>{})
        : void()),
   ...);
}

// 1/count times the sums into the destination at k, streamed.
template <class V, int Tap>
[[gnu::always_inline]] inline void store_mean(float* destination_i, float* destination_q, std::int64_t k,
                                              const block_state<V, Tap>& s) {
  const auto inverse = V::div(V::set(1.0f), V::to_float(s.count));
  V::stream(destination_i + k, V::mul(inverse, s.sum_i));
  V::stream(destination_q + k, V::mul(inverse, s.sum_q));
}

// The return-rate blend, with the count and the sums holding the centre:
// rate times the mean of the matched past pixels plus the rest of the
// centre; the centre itself where no past pixel matched.
template <class V, int Tap>
[[gnu::always_inline]] inline void store_blend(float* destination_i, float* destination_q, std::int64_t k,
                                               const block_state<V, Tap>& s, float rate) {
  const auto matched = V::as_floats(V::gt(s.count, V::set(1)));
  const auto count = V::to_float(s.count);
  const auto divisor = V::select(matched, V::sub(count, V::set(1.0f)), count);
  const auto inverse = V::div(V::set(1.0f), divisor);
  const auto r = V::and_(V::set(rate), matched);
  const auto keep = V::sub(V::set(1.0f), r);
  const auto blend = [&](typename V::floats sum, typename V::floats centre) {
    const auto mixed = V::add(V::mul(V::mul(V::sub(sum, centre), inverse), r), V::mul(centre, keep));
    return V::select(matched, mixed, centre);
  };
  V::stream(destination_i + k, blend(s.sum_i, s.centre_i));
  V::stream(destination_q + k, blend(s.sum_q, s.centre_q));
}

// ---- Spatial window mean ---------------------------------------------------

struct spatial_planes {
  const float* source_i;  // averaged
  const float* source_q;
  const float* guide_i;  // decides
  const float* guide_q;
  float* destination_i;
  float* destination_q;
};

template <class V, int Tap>
class spatial_kernel {
  using floats = typename V::floats;

 public:
  spatial_kernel(const spatial_planes& planes, std::int32_t verylow_threshold, std::int64_t width,
                 const float* noise_table)
      : p_(planes), verylow_(verylow_threshold), width_(width), table_(noise_table) {}

  std::int64_t width() const { return width_; }

  void prefetch(std::int64_t k) const {
    if ((reinterpret_cast<std::uintptr_t>(p_.source_i + k) & 31u) != 0) return;
    for (const float* plane : {p_.source_i, p_.source_q, p_.guide_i, p_.guide_q})
      _mm_prefetch(reinterpret_cast<const char*>(plane + k + 32), _MM_HINT_T2);
    for (const float* plane : {p_.source_i, p_.source_q})
      _mm_prefetch(reinterpret_cast<const char*>(plane + k + width_ + 32), _MM_HINT_T2);
  }

  // One block at k: the centre always counts and is never compared; the
  // other positions of the rows read count where their guide distance is
  // within the centre's epsilon, in window order.
  template <bool Edge>
  void block(std::int64_t k, int row_code, side at) const {
    const floats g_i = V::load(p_.guide_i + k);
    const floats g_q = V::load(p_.guide_q + k);
    block_state<V, Tap> s{g_i,
                          g_q,
                          V::lookup(table_, level<V>(g_i, g_q, verylow_)),
                          V::set(0),
                          V::set(-0.0f),
                          V::set(-0.0f),
                          &penalties_at<V::width, Tap>(at)};
    window<V, Tap, Edge>(*this, s, k, width_, row_code, std::make_integer_sequence<int, Tap>{});
    store_mean<V>(p_.destination_i, p_.destination_q, k, s);
  }

  template <bool Edge, int Dy, int Dx>
  [[gnu::always_inline]] void position(block_state<V, Tap>& s, std::int64_t at) const {
    if constexpr (Dy == 0 && Dx == 0) {
      s.count = V::add(s.count, V::set(1));
      s.sum_i = V::add(s.sum_i, V::load(p_.source_i + at));
      s.sum_q = V::add(s.sum_q, V::load(p_.source_q + at));
    } else {
      const floats d =
          distance<V>(s.centre_i, s.centre_q, load_at<V, Dx>(p_.guide_i + at), load_at<V, Dx>(p_.guide_q + at));
      const floats match = matches<V, Tap, Edge, Dx>(d, s.epsilon, s.penalties);
      s.count = V::sub(s.count, V::as_ints(match));
      s.sum_i = add_where<V>(s.sum_i, load_at<V, Dx>(p_.source_i + at), match);
      s.sum_q = add_where<V>(s.sum_q, load_at<V, Dx>(p_.source_q + at), match);
    }
  }

 private:
  spatial_planes p_;
  std::int32_t verylow_;
  std::int64_t width_;
  const float* table_;
};

// ---- Temporal window mean --------------------------------------------------

struct temporal_planes {
  const float* current_i;
  const float* current_q;
  const float* past_i;
  const float* past_q;
  float* destination_i;
  float* destination_q;
};

template <class V, int Tap>
class temporal_kernel {
  using floats = typename V::floats;

 public:
  temporal_kernel(const temporal_planes& planes, std::int32_t verylow_threshold, std::int64_t width,
                  std::uint8_t return_rate_enable, float return_rate, const float* noise_table)
      : p_(planes),
        verylow_(verylow_threshold),
        width_(width),
        rate_enable_(return_rate_enable != 0),
        rate_(return_rate),
        table_(noise_table) {}

  std::int64_t width() const { return width_; }

  void prefetch(std::int64_t k) const {
    if ((reinterpret_cast<std::uintptr_t>(p_.current_i + k) & 63u) != 0) return;
    for (const float* plane : {p_.current_i, p_.current_q, p_.past_i, p_.past_q})
      _mm_prefetch(reinterpret_cast<const char*>(plane + k + 32), _MM_HINT_T2);
    for (const float* plane : {p_.current_i, p_.current_q})
      _mm_prefetch(reinterpret_cast<const char*>(plane + k + width_ + 32), _MM_HINT_T2);
  }

  // One block at k: the current pixel always counts once, then every past
  // position of the rows read, the co-located one included, where its
  // distance to the current pixel is within the current pixel's epsilon.
  template <bool Edge>
  void block(std::int64_t k, int row_code, side at) const {
    const floats c_i = V::load(p_.current_i + k);
    const floats c_q = V::load(p_.current_q + k);
    block_state<V, Tap> s{c_i,
                          c_q,
                          V::lookup(table_, level<V>(c_i, c_q, verylow_)),
                          V::set(1),
                          c_i,
                          c_q,
                          &penalties_at<V::width, Tap>(at)};
    window<V, Tap, Edge>(*this, s, k, width_, row_code, std::make_integer_sequence<int, Tap>{});
    if (rate_enable_)
      store_blend<V>(p_.destination_i, p_.destination_q, k, s, rate_);
    else
      store_mean<V>(p_.destination_i, p_.destination_q, k, s);
  }

  template <bool Edge, int, int Dx>
  [[gnu::always_inline]] void position(block_state<V, Tap>& s, std::int64_t at) const {
    const floats p_i = load_at<V, Dx>(p_.past_i + at);
    const floats p_q = load_at<V, Dx>(p_.past_q + at);
    const floats match =
        matches<V, Tap, Edge, Dx>(distance<V>(s.centre_i, s.centre_q, p_i, p_q), s.epsilon, s.penalties);
    s.count = V::sub(s.count, V::as_ints(match));
    s.sum_i = add_where<V>(s.sum_i, p_i, match);
    s.sum_q = add_where<V>(s.sum_q, p_q, match);
  }

 private:
  temporal_planes p_;
  std::int32_t verylow_;
  std::int64_t width_;
  bool rate_enable_;
  float rate_;
  const float* table_;
};

// ---- Pre-smoothing ---------------------------------------------------------

// The 3 x 3 binomial pre-smoothing into the guide planes: the read neighbours
// whose input I is below the pass-through level, weighted 1 2 1 / 2 4 2 /
// 1 2 1 (the columns outside the row weighted 0); a pass-through centre
// keeps its input.
template <class V>
class presmooth_kernel {
  using floats = typename V::floats;

 public:
  presmooth_kernel(const float* in_i, const float* in_q, float* guide_i, float* guide_q, std::int64_t width)
      : in_i_(in_i), in_q_(in_q), guide_i_(guide_i), guide_q_(guide_q), width_(width) {}

  std::int64_t width() const { return width_; }
  void prefetch(std::int64_t) const {}

  template <bool Edge>
  void block(std::int64_t k, int row_code, side at) const {
    const floats level = V::set(TSFILTER_PASS_THROUGH_LEVEL);
    floats total = V::set(0.0f);
    floats sum_i = V::set(-0.0f);
    floats sum_q = V::set(-0.0f);
    const auto add_row = [&](int dy) {
      for (int dx = -1; dx <= 1; ++dx) {
        const std::int64_t n = k + dy * width_ + dx;
        const floats n_i = V::loadu(in_i_ + n);
        const floats n_q = V::loadu(in_q_ + n);
        floats valid = V::lt(n_i, level);
        if (Edge && (at == side::first || at == side::only) && dx < 0) valid = V::and_(valid, V::without_first_lane());
        if (Edge && (at == side::last || at == side::only) && dx > 0) valid = V::and_(valid, V::without_last_lane());
        const floats weight = V::set(static_cast<float>((dy == 0 ? 2 : 1) * (dx == 0 ? 2 : 1)));
        total = V::add(total, V::and_(weight, valid));
        sum_i = add_where<V>(sum_i, V::mul(weight, n_i), valid);
        sum_q = add_where<V>(sum_q, V::mul(weight, n_q), valid);
      }
    };
    if (!Edge || row_code >= 1) add_row(-1);
    add_row(0);
    if (!Edge || row_code <= 7) add_row(1);
    const floats c_i = V::load(in_i_ + k);
    const floats c_q = V::load(in_q_ + k);
    const floats invalid = V::ge(c_i, level);
    const floats inverse = V::div(V::set(1.0f), total);
    V::store(guide_i_ + k, V::select(invalid, c_i, V::mul(inverse, sum_i)));
    V::store(guide_q_ + k, V::select(invalid, c_q, V::mul(inverse, sum_q)));
  }

 private:
  const float* in_i_;
  const float* in_q_;
  float* guide_i_;
  float* guide_q_;
  std::int64_t width_;
};

// ---- Rows and stages -------------------------------------------------------

// The blocks of the row starting at `start`: the first block, the blocks
// between, the last block, which overlaps the one before it where the width
// is no multiple of the lane count (it recomputes the same pixels). Only
// the blocks between of a row whose whole window lies in the image (code 4)
// take the form without edges.
template <class V, class Kernel>
void row_blocks(const Kernel& kernel, std::int64_t start, int row_code, bool interior) {
  constexpr int lanes = V::width;
  const std::int64_t width = kernel.width();
  if (width == lanes) {
    kernel.template block<true>(start, row_code, side::only);
    return;
  }
  kernel.prefetch(start);
  kernel.template block<true>(start, row_code, side::first);
  for (std::int64_t x = lanes; x < width - lanes; x += lanes) {
    if (x % 16 == 0) kernel.prefetch(start + x);
    if (interior)
      kernel.template block<false>(start + x, row_code, side::middle);
    else
      kernel.template block<true>(start + x, row_code, side::middle);
  }
  kernel.template block<true>(start + width - lanes, row_code, side::last);
}

// Every row of a window stage of tap Tap, half-width h: rows 0 .. h - 1 with
// their own codes, the rows between with code 4 (all window rows present),
// the last h rows with codes 9 - h .. 8.
template <class V, int Tap, class Kernel>
void stage_rows(const Kernel& kernel, std::int64_t height) {
  constexpr int half = Tap / 2;
  const std::int64_t width = kernel.width();
  for (int code = 0; code < half; ++code) row_blocks<V>(kernel, code * width, code, false);
  for (std::int64_t r = half; r < height - half; ++r) row_blocks<V>(kernel, r * width, 4, true);
  for (int i = 0; i < half; ++i) row_blocks<V>(kernel, (height - half + i) * width, 9 - half + i, false);
}

template <class V>
void presmooth(std::int32_t width, std::int32_t height, const float* in_i, const float* in_q, float* guide_i,
               float* guide_q) {
  const presmooth_kernel<V> kernel(in_i, in_q, guide_i, guide_q, width);
  row_blocks<V>(kernel, 0, 0, false);
  for (std::int64_t r = 1; r + 1 < height; ++r) row_blocks<V>(kernel, r * width, 4, true);
  row_blocks<V>(kernel, (std::int64_t{height} - 1) * width, 8, false);
}

// Tap 1: the source planes times 1.0, streamed.
template <class V>
void spatial_tap1(const float* source_i, const float* source_q, std::int32_t width, std::int32_t height,
                  float* destination_i, float* destination_q) {
  const std::int64_t count = std::int64_t{width} * height;
  const auto copy = [&](std::int64_t k) {
    V::stream(destination_i + k, V::mul(V::load(source_i + k), V::set(1.0f)));
    V::stream(destination_q + k, V::mul(V::load(source_q + k), V::set(1.0f)));
  };
  constexpr std::int64_t lanes = V::width;
  std::int64_t k = 0;
  for (; k + lanes <= count; k += lanes) copy(k);
  if (k < count) copy(count - lanes);
  V::store_fence();
}

template <class V, int Tap>
void spatial_stage(const float* source_i, const float* source_q, std::int32_t width, std::int32_t height,
                   float* destination_i, float* destination_q, const float* guide_i, const float* guide_q,
                   std::int32_t verylow_threshold, const float* noise_table) {
  const spatial_kernel<V, Tap> kernel({source_i, source_q, guide_i, guide_q, destination_i, destination_q},
                                      verylow_threshold, width, noise_table);
  stage_rows<V, Tap>(kernel, height);
  V::store_fence();
}

template <class V, int Tap>
void temporal_stage(const float* current_i, const float* current_q, const float* past_i, const float* past_q,
                    std::int32_t width, std::int32_t height, float* out_i, float* out_q, std::int32_t verylow_threshold,
                    std::uint8_t return_rate_enable, float return_rate, const float* noise_table) {
  const temporal_kernel<V, Tap> kernel({current_i, current_q, past_i, past_q, out_i, out_q}, verylow_threshold, width,
                                       return_rate_enable, return_rate, noise_table);
  stage_rows<V, Tap>(kernel, height);
  V::store_fence();
}

// The stage functions of the lane operations V.
template <class V>
inline constexpr epsilon_kernels kernels{
    V::form,
    &presmooth<V>,
    &spatial_tap1<V>,
    {&spatial_stage<V, 3>, &spatial_stage<V, 5>, &spatial_stage<V, 7>, &spatial_stage<V, 9>},
    {&temporal_stage<V, 1>, &temporal_stage<V, 3>, &temporal_stage<V, 5>, &temporal_stage<V, 7>,
     &temporal_stage<V, 9>}};

}  // namespace tessera::filter::epsilon_simd
