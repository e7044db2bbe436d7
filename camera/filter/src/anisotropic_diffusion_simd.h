#pragma once

// The vector kernels of the anisotropic diffusion, written once over the
// lane operations V of simd_sse.h or simd_avx2.h, for the two stages
// (spatial: the 8 neighbours in the current planes; temporal: the 9 pixels
// of the past window) and the two sigma variants. Every lane does the same
// operations in the same order whatever the width of V, and every weight is
// one correctly rounded division. Each band tells a thread checker its reads
// and writes once, before its rows run, and the row functions check nothing
// themselves (tq/race_annotations.h): the band's thread makes no
// synchronisation between the two, so a race with another band is still
// seen, while a row no longer checks the rows it shares with its neighbours
// again.

#include <xmmintrin.h>

#include <cstdint>
#include <type_traits>
#include <utility>

#include "anisotropic_diffusion_internal.h"
#include "tq/race_annotations.h"

namespace tessera::filter::anisotropic_simd {

enum class variant { nonnegative, general };

// The sums of one vector's window: S_w, S_I and S_Q, started from the
// centre with weight exactly 1, each neighbour added in window order.
template <class V>
struct window_sums {
  using floats = typename V::floats;

  floats total, sum_i, sum_q;

  // Adds the neighbour n whose squared distance to the centre is d2: its
  // weight sigma / (d2 + sigma), 0 where `usable` is clear (the neighbour
  // is invalid or outside the row, or sigma <= 0 in the general variant).
  [[gnu::always_inline]] void add(floats d2, floats n_i, floats n_q, floats usable, floats sigma) {
    const floats w = V::and_(V::div(sigma, V::add(d2, sigma)), usable);
    total = V::add(total, w);
    sum_i = V::add(sum_i, V::and_(V::mul(w, n_i), usable));
    sum_q = V::add(sum_q, V::and_(V::mul(w, n_q), usable));
  }
  // The same where every lane is usable: the masks would change no bit.
  [[gnu::always_inline]] void add(floats d2, floats n_i, floats n_q, floats sigma) {
    const floats w = V::div(sigma, V::add(d2, sigma));
    total = V::add(total, w);
    sum_i = V::add(sum_i, V::mul(w, n_i));
    sum_q = V::add(sum_q, V::mul(w, n_q));
  }
};

// The pieces both stages share: the per-pass constants, sigma, the
// neighbour masks, the output and the prefetch.
template <class V, variant Variant>
class pass_common {
 protected:
  using floats = typename V::floats;
  static constexpr int lanes = V::width;

  explicit pass_common(const anisotropic_pass& pass)
      : source_i_(pass.source_i),
        source_q_(pass.source_q),
        past_i_(pass.past_i),
        past_q_(pass.past_q),
        width_(pass.width),
        height_(pass.height),
        first_row_(pass.first_row),
        end_row_(pass.end_row),
        slope_(V::set(pass.slope)),
        intercept_(V::set(pass.intercept)),
        destination_i_(pass.destination_i),
        destination_q_(pass.destination_q),
        copy_i_(pass.copy_i),
        copy_q_(pass.copy_q) {}

  // The band's rows in order, the plane's first without a row above, its
  // last without one below (the height is at least 4), each as
  // row(up, down, r); each finished row goes to the copy planes once the
  // row after it is done, when no later row reads the past row it replaces.
  template <class Row>
  void run_rows(const Row& row) const {
    for (std::int64_t r = first_row_; r < end_row_; ++r) {
      if (r == 0) {
        row(std::false_type{}, std::true_type{}, r);
      } else if (r + 1 == height_) {
        row(std::true_type{}, std::false_type{}, r);
      } else {
        row(std::true_type{}, std::true_type{}, r);
      }
      if (r > first_row_) copy_row(r - 1);
    }
    copy_row(end_row_ - 1);
    if (copy_i_ != nullptr) V::store_fence();
  }

  // The copy (the next frame's past planes) is not read before the next
  // call, so it bypasses the caches.
  TQ_RANGES_ANNOUNCED void copy_row(std::int64_t r) const {
    if (copy_i_ == nullptr) return;
    const std::int64_t start = r * width_;
    for (std::int64_t x = start; x < start + width_; x += lanes) {
      V::stream(copy_i_ + x, V::load(destination_i_ + x));
      V::stream(copy_q_ + x, V::load(destination_q_ + x));
    }
  }

  // The rows [first, end) of an I and a Q plane, within the plane, read or
  // written.
  void reads_rows(const float* plane_i, const float* plane_q, std::int64_t first, std::int64_t end) const {
    const auto [offset, bytes] = rows_range(first, end);
    tq::race_annotations::reads(plane_i + offset, bytes);
    tq::race_annotations::reads(plane_q + offset, bytes);
  }
  void writes_rows(float* plane_i, float* plane_q, std::int64_t first, std::int64_t end) const {
    const auto [offset, bytes] = rows_range(first, end);
    tq::race_annotations::writes(plane_i + offset, bytes);
    tq::race_annotations::writes(plane_q + offset, bytes);
  }
  // The band's outputs: its destination rows (read again for the copy) and
  // their copies.
  void writes_band_outputs() const {
    writes_rows(destination_i_, destination_q_, first_row_, end_row_);
    if (copy_i_ != nullptr) writes_rows(copy_i_, copy_q_, first_row_, end_row_);
  }

  // The first element and the bytes of the rows [first, end) within the
  // plane.
  std::pair<std::int64_t, std::size_t> rows_range(std::int64_t first, std::int64_t end) const {
    first = first < 0 ? 0 : first;
    end = end > height_ ? height_ : end;
    return {first * width_, static_cast<std::size_t>((end - first) * width_) * sizeof(float)};
  }

  // sigma of the centres, and the lanes whose weights may be non-zero.
  [[gnu::always_inline]] floats sigma_of(floats c_i, floats c_q) const {
    return V::add(V::mul(V::add(V::abs(c_i), V::abs(c_q)), slope_), intercept_);
  }
  [[gnu::always_inline]] floats usable_lanes(floats sigma) const {
    if constexpr (Variant == variant::general) return V::gt(sigma, V::set(0.0f));
    return V::all();
  }
  // Where a neighbour is valid (its I below the pass-through level) and
  // the centre usable.
  [[gnu::always_inline]] static floats valid(floats n_i, floats usable) {
    const floats level = V::set(TSFILTER_PASS_THROUGH_LEVEL);
    if constexpr (Variant == variant::general) return V::andnot(V::ge(n_i, level), usable);
    return V::not_ge(n_i, level);
  }
  [[gnu::always_inline]] static floats squared_distance(floats c_i, floats c_q, floats n_i, floats n_q) {
    const floats d = V::add(V::abs(V::sub(n_i, c_i)), V::abs(V::sub(n_q, c_q)));
    return V::mul(d, d);
  }

  // Pass-through centres keep their values; the others take the sums
  // times the reciprocal of the weight sum.
  [[gnu::always_inline]] void store(std::int64_t k, floats c_i, floats c_q, const window_sums<V>& s) const {
    const floats reciprocal = V::div(V::set(1.0f), s.total);
    const floats invalid = V::ge(c_i, V::set(TSFILTER_PASS_THROUGH_LEVEL));
    V::store(destination_i_ + k, V::select(invalid, c_i, V::mul(s.sum_i, reciprocal)));
    V::store(destination_q_ + k, V::select(invalid, c_q, V::mul(s.sum_q, reciprocal)));
  }

  // A cache hint 128 bytes ahead, issued only on 64-byte boundaries.
  void prefetch(std::int64_t k) const {
    if ((reinterpret_cast<std::uintptr_t>(source_i_ + k) & 63u) != 0) return;
    for (const float* plane : {source_i_, source_q_, past_i_, past_q_})
      _mm_prefetch(reinterpret_cast<const char*>(plane + k + 32), _MM_HINT_T2);
    for (const float* plane : {source_i_, source_q_})
      _mm_prefetch(reinterpret_cast<const char*>(plane + k + width_ + 32), _MM_HINT_T2);
  }

  // The neighbour values at column offset Dx of the vector at k; the lanes
  // outside the row come from shifts, never from loads.
  template <bool First, bool Last, int Dx>
  [[gnu::always_inline]] static floats neighbours(const float* plane, std::int64_t k) {
    if constexpr (Dx == 0) return V::load(plane + k);
    else if constexpr (Dx < 0) return First ? V::shifted_in_left(V::load(plane + k)) : V::loadu(plane + k - 1);
    else return Last ? V::shifted_in_right(V::load(plane + k)) : V::loadu(plane + k + 1);
  }

  // Whether no lane of the vector at k, neither first nor last in its row,
  // needs a mask: the window's pixels of `plane` (the centre's own only
  // when Centre) all valid, and the variant never switching a centre off.
  template <bool Up, bool Down, bool Centre>
  [[gnu::always_inline]] static bool window_valid(const float* plane, std::int64_t k, std::int64_t width) {
    if constexpr (Variant == variant::general) return false;
    const floats level = V::set(TSFILTER_PASS_THROUGH_LEVEL);
    const auto invalid_in = [&](std::int64_t row) __attribute__((always_inline)) {
      return V::or_(V::or_(V::ge(V::loadu(plane + row - 1), level), V::ge(V::load(plane + row), level)),
                    V::ge(V::loadu(plane + row + 1), level));
    };
    floats invalid = Centre ? invalid_in(k)
                            : V::or_(V::ge(V::loadu(plane + k - 1), level), V::ge(V::loadu(plane + k + 1), level));
    if constexpr (Up) invalid = V::or_(invalid, invalid_in(k - width));
    if constexpr (Down) invalid = V::or_(invalid, invalid_in(k + width));
    return !V::any(invalid);
  }

  // The usable lanes of a neighbour at column offset Dx.
  template <bool First, bool Last, int Dx>
  [[gnu::always_inline]] static floats in_row(floats mask) {
    if constexpr (First && Dx < 0) return V::and_(mask, V::without_first_lane());
    else if constexpr (Last && Dx > 0) return V::and_(mask, V::without_last_lane());
    else return mask;
  }

  const float* source_i_;
  const float* source_q_;
  const float* past_i_;
  const float* past_q_;
  std::int64_t width_;
  std::int64_t height_;
  std::int64_t first_row_;
  std::int64_t end_row_;
  floats slope_;
  floats intercept_;
  float* destination_i_;
  float* destination_q_;
  float* copy_i_;
  float* copy_q_;
};

// A spatial pass: the 8 neighbours in the source planes. The distance
// between two pixels is the same seen from either, so each vector computes
// the squared distances to its right, down-left, down and down-right
// neighbours only: the left one is the right one of the pixel before it,
// and the three above come from the row above, kept in row buffers.
template <class V, variant Variant>
class spatial_pass : pass_common<V, Variant> {
  using base = pass_common<V, Variant>;
  using typename base::floats;
  using base::lanes;

 public:
  explicit spatial_pass(const anisotropic_pass& pass) : base(pass) {
    // Two rows of each kind, with room before and after for the shifted
    // reads of the first and last vectors.
    const std::int64_t row = pass.width + 2 * anisotropic_diffusion_scratch_margin;
    for (int kind = 0; kind < 3; ++kind)
      for (int r = 0; r < 2; ++r) {
        float* buffer = pass.scratch + (2 * kind + r) * row;
        for (int m = 0; m < anisotropic_diffusion_scratch_margin; ++m) buffer[m] = buffer[row - 1 - m] = 0.0f;
        rows_[r][kind] = buffer + anisotropic_diffusion_scratch_margin;
      }
  }

  void run() {
    this->reads_rows(this->source_i_, this->source_q_, this->first_row_ - 1, this->end_row_ + 1);
    for (float* const* buffers : rows_) writes_buffers(buffers);
    this->writes_band_outputs();
    // A band below the first row starts from the distances of the row
    // above it, which the band above computes for itself too.
    if (this->first_row_ > 0) distances_below(this->first_row_ - 1);
    this->run_rows([this](auto up, auto down, std::int64_t r) {
      this->template row<decltype(up)::value, decltype(down)::value>(r);
    });
  }

 private:
  enum kind { down_left, down, down_right };

  // The row buffers row r leaves for the row below it, without its output.
  TQ_RANGES_ANNOUNCED void distances_below(std::int64_t r) {
    float* const* below = rows_[r % 2];
    const std::int64_t start = r * this->width_;
    const std::int64_t last = this->width_ - lanes;
    lower_distances<true, false>(start, 0, below);
    for (std::int64_t x = lanes; x < last; x += lanes) lower_distances<false, false>(start + x, x, below);
    lower_distances<false, true>(start + last, last, below);
  }

  template <bool First, bool Last>
  [[gnu::always_inline]] void lower_distances(std::int64_t k, std::int64_t x, float* const* below) const {
    const floats c_i = V::load(this->source_i_ + k);
    const floats c_q = V::load(this->source_q_ + k);
    floats n_i, n_q;
    lower_distance<First, Last, -1>(c_i, c_q, k + this->width_, x, below[down_left], n_i, n_q);
    lower_distance<First, Last, 0>(c_i, c_q, k + this->width_, x, below[down], n_i, n_q);
    lower_distance<First, Last, 1>(c_i, c_q, k + this->width_, x, below[down_right], n_i, n_q);
  }

  // The squared distance to the lower neighbour at column offset Dx of the
  // vector whose lower row starts at b, kept in its row buffer.
  template <bool First, bool Last, int Dx>
  [[gnu::always_inline]] floats lower_distance(floats c_i, floats c_q, std::int64_t b, std::int64_t x, float* buffer,
                                               floats& n_i, floats& n_q) const {
    n_i = base::template neighbours<First, Last, Dx>(this->source_i_, b);
    n_q = base::template neighbours<First, Last, Dx>(this->source_q_, b);
    const floats d2 = base::squared_distance(c_i, c_q, n_i, n_q);
    V::store(buffer + x, d2);
    return d2;
  }

  // The three row buffers of one parity, margins included, written (and
  // read by the same band).
  void writes_buffers(float* const* buffers) const {
    const std::size_t bytes =
        (static_cast<std::size_t>(this->width_) + 2 * anisotropic_diffusion_scratch_margin) * sizeof(float);
    for (int kind = 0; kind < 3; ++kind)
      tq::race_annotations::writes(buffers[kind] - anisotropic_diffusion_scratch_margin, bytes);
  }

  // One row: the first vector, the vectors between, the last vector; the
  // squared distances of this row's lower neighbours go to the row buffers
  // the next row reads.
  template <bool Up, bool Down>
  TQ_RANGES_ANNOUNCED void row(std::int64_t r) {
    float* const* above = rows_[(r + 1) % 2];
    float* const* below = rows_[r % 2];
    const std::int64_t start = r * this->width_;
    const std::int64_t last = this->width_ - lanes;
    floats right_before = V::set(0.0f);
    this->prefetch(start);
    vector<Up, Down, true, false>(start, 0, above, below, right_before);
    for (std::int64_t x = lanes; x < last; x += lanes) {
      if (x % 16 == 0) this->prefetch(start + x);
      // Most windows hold no invalid pixel and then skip the masks.
      if (base::template window_valid<Up, Down, false>(this->source_i_, start + x, this->width_)) {
        vector<Up, Down, false, false, false>(start + x, x, above, below, right_before);
      } else {
        vector<Up, Down, false, false>(start + x, x, above, below, right_before);
      }
    }
    vector<Up, Down, false, true>(start + last, last, above, below, right_before);
  }

  template <bool Up, bool Down, bool First, bool Last, bool Masked = true>
  [[gnu::always_inline]] void vector(std::int64_t k, std::int64_t x, float* const* above, float* const* below,
                                     floats& right_before) {
    const float* i = this->source_i_;
    const float* q = this->source_q_;
    const std::int64_t w = this->width_;
    const floats c_i = V::load(i + k);
    const floats c_q = V::load(q + k);
    const floats sigma = this->sigma_of(c_i, c_q);
    const floats usable = this->usable_lanes(sigma);

    window_sums<V> s{V::set(1.0f), c_i, c_q};
    const auto add = [&](auto dx, floats d2, floats n_i, floats n_q) __attribute__((always_inline)) {
      constexpr int offset = decltype(dx)::value;
      if constexpr (Masked) {
        s.add(d2, n_i, n_q, base::template in_row<First, Last, offset>(base::valid(n_i, usable)), sigma);
      } else {
        s.add(d2, n_i, n_q, sigma);
      }
    };
    if constexpr (Up) {
      const std::int64_t a = k - w;
      add(std::integral_constant<int, -1>{}, V::loadu(above[down_right] + x - 1),
          base::template neighbours<First, Last, -1>(i, a), base::template neighbours<First, Last, -1>(q, a));
      add(std::integral_constant<int, 0>{}, V::load(above[down] + x), V::load(i + a), V::load(q + a));
      add(std::integral_constant<int, 1>{}, V::loadu(above[down_left] + x + 1),
          base::template neighbours<First, Last, 1>(i, a), base::template neighbours<First, Last, 1>(q, a));
    }
    // Computed here rather than first, so that fewer values stay live.
    const floats right_i = base::template neighbours<First, Last, 1>(i, k);
    const floats right_q = base::template neighbours<First, Last, 1>(q, k);
    const floats right_d2 = base::squared_distance(c_i, c_q, right_i, right_q);
    add(std::integral_constant<int, -1>{}, V::carry_in(right_before, right_d2),
        base::template neighbours<First, Last, -1>(i, k), base::template neighbours<First, Last, -1>(q, k));
    add(std::integral_constant<int, 1>{}, right_d2, right_i, right_q);
    right_before = right_d2;
    if constexpr (Down) {
      const std::int64_t b = k + w;
      const auto lower = [&](auto dx, kind buffer) __attribute__((always_inline)) {
        constexpr int offset = decltype(dx)::value;
        floats n_i, n_q;
        const floats d2 = lower_distance<First, Last, offset>(c_i, c_q, b, x, below[buffer], n_i, n_q);
        add(dx, d2, n_i, n_q);
      };
      lower(std::integral_constant<int, -1>{}, down_left);
      lower(std::integral_constant<int, 0>{}, down);
      lower(std::integral_constant<int, 1>{}, down_right);
    }
    this->store(k, c_i, c_q, s);
  }

  float* rows_[2][3];  // [row parity][kind]
};

// A temporal pass: the 9 pixels of the past window, compared with the
// current centre.
template <class V, variant Variant>
class temporal_pass : pass_common<V, Variant> {
  using base = pass_common<V, Variant>;
  using typename base::floats;
  using base::lanes;

 public:
  explicit temporal_pass(const anisotropic_pass& pass) : base(pass) {}

  void run() {
    this->reads_rows(this->source_i_, this->source_q_, this->first_row_, this->end_row_);
    this->reads_rows(this->past_i_, this->past_q_, this->first_row_ - 1, this->end_row_ + 1);
    this->writes_band_outputs();
    this->run_rows([this](auto up, auto down, std::int64_t r) {
      this->template row<decltype(up)::value, decltype(down)::value>(r);
    });
  }

 private:
  template <bool Up, bool Down>
  TQ_RANGES_ANNOUNCED void row(std::int64_t r) const {
    const std::int64_t start = r * this->width_;
    const std::int64_t last = this->width_ - lanes;
    this->prefetch(start);
    vector<Up, Down, true, false>(start);
    for (std::int64_t x = lanes; x < last; x += lanes) {
      if (x % 16 == 0) this->prefetch(start + x);
      if (base::template window_valid<Up, Down, true>(this->past_i_, start + x, this->width_)) {
        vector<Up, Down, false, false, false>(start + x);
      } else {
        vector<Up, Down, false, false>(start + x);
      }
    }
    vector<Up, Down, false, true>(start + last);
  }

  template <bool Up, bool Down, bool First, bool Last, bool Masked = true>
  [[gnu::always_inline]] void vector(std::int64_t k) const {
    const floats c_i = V::load(this->source_i_ + k);
    const floats c_q = V::load(this->source_q_ + k);
    const floats sigma = this->sigma_of(c_i, c_q);
    const floats usable = this->usable_lanes(sigma);
    window_sums<V> s{V::set(1.0f), c_i, c_q};
    const auto add_row = [&](std::int64_t row) __attribute__((always_inline)) {
      const auto add = [&](auto dx) __attribute__((always_inline)) {
        constexpr int offset = decltype(dx)::value;
        const floats n_i = base::template neighbours<First, Last, offset>(this->past_i_, row);
        const floats n_q = base::template neighbours<First, Last, offset>(this->past_q_, row);
        const floats d2 = base::squared_distance(c_i, c_q, n_i, n_q);
        if constexpr (Masked) {
          s.add(d2, n_i, n_q, base::template in_row<First, Last, offset>(base::valid(n_i, usable)), sigma);
        } else {
          s.add(d2, n_i, n_q, sigma);
        }
      };
      add(std::integral_constant<int, -1>{});
      add(std::integral_constant<int, 0>{});
      add(std::integral_constant<int, 1>{});
    };
    if constexpr (Up) add_row(k - this->width_);
    add_row(k);
    if constexpr (Down) add_row(k + this->width_);
    this->store(k, c_i, c_q, s);
  }
};

template <class V, variant Variant>
void spatial(const anisotropic_pass& pass) {
  spatial_pass<V, Variant>(pass).run();
}

template <class V, variant Variant>
void temporal(const anisotropic_pass& pass) {
  temporal_pass<V, Variant>(pass).run();
}

// The four kernels of the lane operations V.
template <class V>
inline constexpr anisotropic_diffusion_kernels kernels{V::form, &spatial<V, variant::nonnegative>,
                                                       &spatial<V, variant::general>,
                                                       &temporal<V, variant::nonnegative>,
                                                       &temporal<V, variant::general>};

}  // namespace tessera::filter::anisotropic_simd
