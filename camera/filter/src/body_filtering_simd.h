/*
 * Computes one filter pass several pixels at a time, with the estimators and the image borders
 * fixed at compile time. The free function run builds a kernel for one estimator pair; the kernel
 * walks the rows, and each row goes through vector, which does the arithmetic of
 * body_filter_scalar_pass on all lanes at once. Border cases are template flags, so vectors inside
 * the image carry no edge tests. The size limits must be checked by the caller, since nothing here
 * tests them.
 */
#pragma once

// The vector pass kernels of the body filter, written once over the lane
// operations V of simd_sse.h or simd_avx2.h: rows of whole 16-pixel blocks,
// at least two rows. Every lane does the same operations in the same order
// whatever the width of V.

#include <xmmintrin.h>

#include <cstdint>

#include "body_filtering_internal.h"

namespace tessera::filter::body_simd {

template <class V>
struct l2_weight {
  // Lets the kernel skip the sigma computation when both estimators are L2.
  static constexpr bool needs_sigma = false;
  static typename V::floats weight(typename V::floats, typename V::floats) { return V::set(1.0f); }
};

template <class V>
struct lorentzian_weight {
  static constexpr bool needs_sigma = true;
  // sigma / (d^2 + sigma), 1 where the denominator is 0 (sigma = d = 0).
  static typename V::floats weight(typename V::floats d, typename V::floats sigma) {
    const auto denominator = V::add(V::mul(d, d), sigma);
    // Both arms are computed for all lanes, so 0 / 0 can occur; the select replaces that NaN with
    // 1.
    return V::select(V::eq(denominator, V::set(0.0f)), V::set(1.0f), V::div(sigma, denominator));
  }
};

template <class V, class Spatial, class Temporal>
class kernel {
  using floats = typename V::floats;
  static constexpr int lanes = V::width;

 public:
  kernel(const body_pass_planes& planes, const body_pass_constants& constants)
      : p_(planes),
        past_weight_(V::set(constants.past_weight)),
        intercept_(V::set(constants.spatial_sigma_y_intercept)),
        slope_(V::set(constants.spatial_sigma_slope)),
        temporal_sigma_(V::set(constants.temporal_sigma)),
        one_minus_b_(V::set(constants.one_minus_b)),
        b_(V::set(constants.b)) {}

  // The first row has no row above and the last none below. With a height of 2 the loop does not
  // run; a height of 1 would make row 0 read a row that does not exist.
  void run() const {
    const std::int64_t last_row = p_.height - 1;
    row<false, true>(0);
    for (std::int64_t r = 1; r < last_row; ++r) row<true, true>(r);
    row<true, false>(last_row);
  }

 private:
  // One row: the first vector, the vectors between, the last vector.
  template <bool Up, bool Down>
  void row(std::int64_t r) const {
    const std::int64_t width = p_.width;
    const std::int64_t start = r * width;
    prefetch(start, 32, true);
    vector<Up, Down, true, false>(start);
    // For a width of 16 and 4 lanes, the first vector covers 0 to 3, the loop starts at 4 and 8,
    // and the last vector starts at 12. The width must hold at least two vectors, because no
    // vector handles both borders.
    for (std::int64_t x = lanes; x < width - lanes; x += lanes) {
      // Sixteen floats fill one 64-byte cache line, so one hint per 16 pixels is enough; with 4
      // lanes that is x = 4, 20, 36 and so on.
      if ((x - lanes) % 16 == 0) prefetch(start + x, 44, false);
      vector<Up, Down, false, false>(start + x);
    }
    vector<Up, Down, false, true>(start + width - lanes);
  }

  // Cache hints `ahead` floats on: at a row start only from 64-byte
  // boundaries, there also for the row below.
  void prefetch(std::int64_t k, std::int64_t ahead, bool row_start) const {
    // Only source_i is tested for the boundary, and its result decides for the other planes too.
    // The hints may point past the end of a plane, which a prefetch tolerates without a fault.
    if (row_start && (reinterpret_cast<std::uintptr_t>(p_.source_i + k) & 63u) != 0) return;
    for (const float* plane : {p_.source_i, p_.source_q, p_.past_i, p_.past_q})
      _mm_prefetch(reinterpret_cast<const char*>(plane + k + ahead), _MM_HINT_T2);
    if (!row_start) return;
    for (const float* plane : {p_.source_i, p_.source_q})
      _mm_prefetch(reinterpret_cast<const char*>(plane + k + p_.width + ahead), _MM_HINT_T2);
  }

  template <bool Up, bool Down, bool First, bool Last>
  void vector(std::int64_t k) const {
    const floats c_i = V::load(p_.source_i + k);
    const floats c_q = V::load(p_.source_q + k);
    const floats p_i = V::load(p_.past_i + k);
    const floats p_q = V::load(p_.past_q + k);
    floats sigma_s = V::set(0.0f);
    // If neither estimator needs it, sigma_s stays 0 and the weight functions ignore it.
    if constexpr (Spatial::needs_sigma || Temporal::needs_sigma)
      sigma_s = V::add(V::mul(slope_, V::add(V::abs(c_i), V::abs(c_q))), intercept_);

    floats total = V::set(0.0f);
    floats sum_i = V::set(0.0f);
    floats sum_q = V::set(0.0f);
    const auto add = [&](floats n_i, floats n_q, floats present) {
      const floats d = V::add(V::abs(V::sub(c_i, n_i)), V::abs(V::sub(c_q, n_q)));
      // The mask clears the weight of a lane without a neighbour, so total does not count it. An
      // L2 weight would otherwise add 1 there.
      const floats w = V::and_(Spatial::weight(d, sigma_s), present);
      total = V::add(total, w);
      // Masking the product again keeps an absent lane at 0 even if its value is not finite, since
      // 0 times infinity is NaN.
      sum_i = V::add(sum_i, V::and_(V::mul(w, n_i), present));
      sum_q = V::add(sum_q, V::and_(V::mul(w, n_q), present));
    };
    const floats all = V::all();
    const std::int64_t width = p_.width;
    if constexpr (Up) add(V::load(p_.source_i + k - width), V::load(p_.source_q + k - width), all);
    if constexpr (Down) add(V::load(p_.source_i + k + width), V::load(p_.source_q + k + width), all);
    // At the left border a load from k - 1 would take the last pixel of the row above, or read
    // before the plane in row 0. The neighbours come from the centre vector instead: for 10, 20,
    // 30, 40 lanes 1 to 3 see 10, 20, 30 and lane 0 is masked out.
    if constexpr (First)
      add(V::shifted_in_left(c_i), V::shifted_in_left(c_q), V::without_first_lane());
    else
      add(V::loadu(p_.source_i + k - 1), V::loadu(p_.source_q + k - 1), all);
    if constexpr (Last)
      add(V::shifted_in_right(c_i), V::shifted_in_right(c_q), V::without_last_lane());
    else
      add(V::loadu(p_.source_i + k + 1), V::loadu(p_.source_q + k + 1), all);

    const floats d_t = V::add(V::abs(V::sub(c_i, p_i)), V::abs(V::sub(c_q, p_q)));
    const floats w_t = V::mul(Temporal::weight(d_t, V::mul(sigma_s, temporal_sigma_)), past_weight_);
    total = V::add(total, w_t);
    sum_i = V::add(sum_i, V::mul(w_t, p_i));
    sum_q = V::add(sum_q, V::mul(w_t, p_q));

    // W = 0 keeps (1 - b) * c, as the portable pass does.
    const floats has_weight = V::ne(total, V::set(0.0f));
    // With b = 0.5, total = 2.5 and sum_i = 30, scale is 0.2 and mean_i is 6, so b is already
    // included. The portable pass multiplies by b before dividing, so the two can differ in
    // rounding.
    const floats scale = V::and_(V::div(b_, total), has_weight);
    const floats mean_i = V::and_(V::mul(scale, sum_i), has_weight);
    const floats mean_q = V::and_(V::mul(scale, sum_q), has_weight);
    V::store(p_.destination_i + k, V::add(V::mul(one_minus_b_, c_i), mean_i));
    V::store(p_.destination_q + k, V::add(V::mul(one_minus_b_, c_q), mean_q));
  }

  // Held by reference, so the planes record must outlive the kernel; the constants are copied into
  // vectors.
  const body_pass_planes& p_;
  const floats past_weight_, intercept_, slope_, temporal_sigma_, one_minus_b_, b_;
};

// A plain function, so its address fits body_pass_function. The estimators are template arguments,
// which spares the call through a pointer that the portable pass makes for each weight.
template <class V, template <class> class Spatial, template <class> class Temporal>
void run(const body_pass_planes& planes, const body_pass_constants& constants) {
  kernel<V, Spatial<V>, Temporal<V>>(planes, constants).run();
}

// The four pass kernels of the lane operations V, one per estimator pair.
template <class V>
inline constexpr body_filter_kernels kernels{V::form, &run<V, l2_weight, l2_weight>,
                                             &run<V, l2_weight, lorentzian_weight>,
                                             &run<V, lorentzian_weight, l2_weight>,
                                             &run<V, lorentzian_weight, lorentzian_weight>};

}  // namespace tessera::filter::body_simd
