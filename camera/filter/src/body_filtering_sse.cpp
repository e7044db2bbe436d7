// SSE pass kernels of the body filter: four pixels of a row per vector,
// rows of whole 16-pixel blocks, at least two rows.

#include "body_filtering_internal.h"
#include "sse_helpers.h"

namespace tessera::filter {

namespace {

struct l2_weight {
  static constexpr bool needs_sigma = false;
  static __m128 weight(__m128, __m128) { return _mm_set1_ps(1.0f); }
};

struct lorentzian_weight {
  static constexpr bool needs_sigma = true;
  // sigma / (d^2 + sigma), 1 where the denominator is 0 (sigma = d = 0).
  static __m128 weight(__m128 d, __m128 sigma) {
    const __m128 denominator = _mm_add_ps(_mm_mul_ps(d, d), sigma);
    const __m128 zero = _mm_cmpeq_ps(denominator, _mm_setzero_ps());
    return _mm_blendv_ps(_mm_div_ps(sigma, denominator), _mm_set1_ps(1.0f), zero);
  }
};

template <class Spatial, class Temporal>
class body_kernel {
 public:
  body_kernel(const body_pass_planes& planes, const body_pass_constants& constants)
      : p_(planes),
        past_weight_(_mm_set1_ps(constants.past_weight)),
        intercept_(_mm_set1_ps(constants.spatial_sigma_y_intercept)),
        slope_(_mm_set1_ps(constants.spatial_sigma_slope)),
        temporal_sigma_(_mm_set1_ps(constants.temporal_sigma)),
        one_minus_b_(_mm_set1_ps(constants.one_minus_b)),
        b_(_mm_set1_ps(constants.b)) {}

  void run() const {
    const std::int64_t last_row = p_.height - 1;
    row<false, true>(0);
    for (std::int64_t r = 1; r < last_row; ++r) row<true, true>(r);
    row<true, false>(last_row);
  }

 private:
  template <bool Up, bool Down>
  void row(std::int64_t r) const {
    const std::int64_t width = p_.width;
    const std::int64_t start = r * width;
    prefetch_row(start);
    vector<Up, Down, true, false>(start);
    std::int64_t x = 4;
    for (; x + 16 <= width - 12; x += 16) {
      sse::prefetch_t2(p_.source_i + start + x + 44);
      sse::prefetch_t2(p_.source_q + start + x + 44);
      sse::prefetch_t2(p_.past_i + start + x + 44);
      sse::prefetch_t2(p_.past_q + start + x + 44);
      vector<Up, Down, false, false>(start + x);
      vector<Up, Down, false, false>(start + x + 4);
      vector<Up, Down, false, false>(start + x + 8);
      vector<Up, Down, false, false>(start + x + 12);
    }
    vector<Up, Down, false, false>(start + width - 12);
    vector<Up, Down, false, false>(start + width - 8);
    vector<Up, Down, false, true>(start + width - 4);
  }

  void prefetch_row(std::int64_t start) const {
    if (!is_64_aligned(p_.source_i + start)) return;
    sse::prefetch_t2(p_.source_i + start + 32);
    sse::prefetch_t2(p_.source_q + start + 32);
    sse::prefetch_t2(p_.past_i + start + 32);
    sse::prefetch_t2(p_.past_q + start + 32);
    sse::prefetch_t2(p_.source_i + start + p_.width + 32);
    sse::prefetch_t2(p_.source_q + start + p_.width + 32);
  }

  static bool is_64_aligned(const float* pointer) { return (reinterpret_cast<std::uintptr_t>(pointer) & 63u) == 0; }

  template <bool Up, bool Down, bool First, bool Last>
  void vector(std::int64_t k) const {
    const __m128 c_i = _mm_load_ps(p_.source_i + k);
    const __m128 c_q = _mm_load_ps(p_.source_q + k);
    const __m128 p_i = _mm_load_ps(p_.past_i + k);
    const __m128 p_q = _mm_load_ps(p_.past_q + k);
    __m128 sigma_s = _mm_setzero_ps();
    if constexpr (Spatial::needs_sigma || Temporal::needs_sigma)
      sigma_s = _mm_add_ps(_mm_mul_ps(slope_, _mm_add_ps(sse::abs(c_i), sse::abs(c_q))), intercept_);

    __m128 total = _mm_setzero_ps();
    __m128 sum_i = _mm_setzero_ps();
    __m128 sum_q = _mm_setzero_ps();
    const auto add = [&](__m128 n_i, __m128 n_q, __m128 present) {
      const __m128 d = _mm_add_ps(sse::abs(_mm_sub_ps(c_i, n_i)), sse::abs(_mm_sub_ps(c_q, n_q)));
      const __m128 w = _mm_and_ps(Spatial::weight(d, sigma_s), present);
      total = _mm_add_ps(total, w);
      sum_i = _mm_add_ps(sum_i, _mm_and_ps(_mm_mul_ps(w, n_i), present));
      sum_q = _mm_add_ps(sum_q, _mm_and_ps(_mm_mul_ps(w, n_q), present));
    };
    const __m128 all = sse::all_lanes();
    const std::int64_t width = p_.width;
    if constexpr (Up) add(_mm_load_ps(p_.source_i + k - width), _mm_load_ps(p_.source_q + k - width), all);
    if constexpr (Down) add(_mm_load_ps(p_.source_i + k + width), _mm_load_ps(p_.source_q + k + width), all);
    if constexpr (First)
      add(sse::shifted_right_neighbours_of_left(c_i), sse::shifted_right_neighbours_of_left(c_q),
          sse::without_first_lane());
    else
      add(_mm_loadu_ps(p_.source_i + k - 1), _mm_loadu_ps(p_.source_q + k - 1), all);
    if constexpr (Last)
      add(sse::shifted_left_neighbours_of_right(c_i), sse::shifted_left_neighbours_of_right(c_q),
          sse::without_last_lane());
    else
      add(_mm_loadu_ps(p_.source_i + k + 1), _mm_loadu_ps(p_.source_q + k + 1), all);

    const __m128 d_t = _mm_add_ps(sse::abs(_mm_sub_ps(c_i, p_i)), sse::abs(_mm_sub_ps(c_q, p_q)));
    const __m128 w_t = _mm_mul_ps(Temporal::weight(d_t, _mm_mul_ps(sigma_s, temporal_sigma_)), past_weight_);
    total = _mm_add_ps(total, w_t);
    sum_i = _mm_add_ps(sum_i, _mm_mul_ps(w_t, p_i));
    sum_q = _mm_add_ps(sum_q, _mm_mul_ps(w_t, p_q));

    // W = 0 keeps (1 - b) * c, as the portable pass does.
    const __m128 has_weight = _mm_cmpneq_ps(total, _mm_setzero_ps());
    const __m128 scale = _mm_and_ps(_mm_div_ps(b_, total), has_weight);
    const __m128 mean_i = _mm_and_ps(_mm_mul_ps(scale, sum_i), has_weight);
    const __m128 mean_q = _mm_and_ps(_mm_mul_ps(scale, sum_q), has_weight);
    _mm_store_ps(p_.destination_i + k, _mm_add_ps(_mm_mul_ps(one_minus_b_, c_i), mean_i));
    _mm_store_ps(p_.destination_q + k, _mm_add_ps(_mm_mul_ps(one_minus_b_, c_q), mean_q));
  }

  const body_pass_planes& p_;
  const __m128 past_weight_, intercept_, slope_, temporal_sigma_, one_minus_b_, b_;
};

template <class Spatial, class Temporal>
void run_body_kernel(const body_pass_planes& planes, const body_pass_constants& constants) {
  body_kernel<Spatial, Temporal>(planes, constants).run();
}

}  // namespace

void body_filter_sse_l2_l2(const body_pass_planes& planes, const body_pass_constants& constants) {
  run_body_kernel<l2_weight, l2_weight>(planes, constants);
}

void body_filter_sse_l2_lorentzian(const body_pass_planes& planes, const body_pass_constants& constants) {
  run_body_kernel<l2_weight, lorentzian_weight>(planes, constants);
}

void body_filter_sse_lorentzian_l2(const body_pass_planes& planes, const body_pass_constants& constants) {
  run_body_kernel<lorentzian_weight, l2_weight>(planes, constants);
}

void body_filter_sse_lorentzian_lorentzian(const body_pass_planes& planes, const body_pass_constants& constants) {
  run_body_kernel<lorentzian_weight, lorentzian_weight>(planes, constants);
}

}  // namespace tessera::filter
