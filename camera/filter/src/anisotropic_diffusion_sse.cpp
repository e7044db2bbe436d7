// SSE kernels of the anisotropic diffusion: one template serves the two
// stages (spatial: the 8 neighbours in the current planes; temporal: the 9
// pixels of the past window) and the two sigma variants.

#include "anisotropic_diffusion_internal.h"
#include "sse_helpers.h"

namespace tessera::filter {

namespace {

enum class stage { spatial, temporal };
enum class variant { nonnegative, general };

template <stage Stage, variant Variant>
class diffusion_kernel {
 public:
  diffusion_kernel(const float* source_i, const float* source_q, const float* past_i, const float* past_q,
                   std::int32_t width, std::int32_t height, float slope, float intercept, float* destination_i,
                   float* destination_q)
      : source_i_(source_i),
        source_q_(source_q),
        past_i_(past_i),
        past_q_(past_q),
        neighbour_i_(Stage == stage::spatial ? source_i : past_i),
        neighbour_q_(Stage == stage::spatial ? source_q : past_q),
        width_(width),
        height_(height),
        slope_(_mm_set1_ps(slope)),
        intercept_(_mm_set1_ps(intercept)),
        destination_i_(destination_i),
        destination_q_(destination_q) {}

  void run() const {
    row<false, true>(0);
    for (std::int64_t r = 1; r + 1 < height_; ++r) row<true, true>(r);
    row<true, false>(height_ - 1);
  }

 private:
  template <bool Up, bool Down>
  void row(std::int64_t r) const {
    const std::int64_t start = r * width_;
    prefetch(start);
    vector<Up, Down, true, false>(start);
    std::int64_t x = 4;
    for (; x + 16 <= width_ - 12; x += 16) {
      prefetch(start + x + 12);
      vector<Up, Down, false, false>(start + x);
      vector<Up, Down, false, false>(start + x + 4);
      vector<Up, Down, false, false>(start + x + 8);
      vector<Up, Down, false, false>(start + x + 12);
    }
    prefetch(start + width_ - 16);
    vector<Up, Down, false, false>(start + width_ - 12);
    vector<Up, Down, false, false>(start + width_ - 8);
    vector<Up, Down, false, true>(start + width_ - 4);
  }

  // A cache hint 128 bytes ahead, issued only on 64-byte boundaries.
  void prefetch(std::int64_t k) const {
    if ((reinterpret_cast<std::uintptr_t>(source_i_ + k) & 63u) != 0) return;
    sse::prefetch_t2(source_i_ + k + 32);
    sse::prefetch_t2(source_q_ + k + 32);
    sse::prefetch_t2(past_i_ + k + 32);
    sse::prefetch_t2(past_q_ + k + 32);
    sse::prefetch_t2(source_i_ + k + width_ + 32);
    sse::prefetch_t2(source_q_ + k + width_ + 32);
  }

  // The neighbour values at column offset dx of the row starting at k; the
  // lanes outside the row come from shifts, never from loads.
  template <bool First, bool Last>
  static __m128 load_neighbours(const float* plane, std::int64_t k, int dx) {
    if (dx == 0) return _mm_load_ps(plane + k);
    if (dx < 0) return First ? sse::shifted_right_neighbours_of_left(_mm_load_ps(plane + k)) : _mm_loadu_ps(plane + k - 1);
    return Last ? sse::shifted_left_neighbours_of_right(_mm_load_ps(plane + k)) : _mm_loadu_ps(plane + k + 1);
  }

  template <bool Up, bool Down, bool First, bool Last>
  void vector(std::int64_t k) const {
    const __m128 c_i = _mm_load_ps(source_i_ + k);
    const __m128 c_q = _mm_load_ps(source_q_ + k);
    const __m128 sigma = _mm_add_ps(_mm_mul_ps(_mm_add_ps(sse::abs(c_i), sse::abs(c_q)), slope_), intercept_);
    const __m128 level = _mm_set1_ps(TSFILTER_PASS_THROUGH_LEVEL);
    __m128 usable = sse::all_lanes();
    if constexpr (Variant == variant::general) usable = _mm_cmpgt_ps(sigma, _mm_setzero_ps());

    __m128 total = _mm_set1_ps(1.0f);
    __m128 sum_i = c_i;
    __m128 sum_q = c_q;
    for (int dy = -1; dy <= 1; ++dy) {
      if ((dy < 0 && !Up) || (dy > 0 && !Down)) continue;
      const std::int64_t row = k + dy * width_;
      for (int dx = -1; dx <= 1; ++dx) {
        if (Stage == stage::spatial && dy == 0 && dx == 0) continue;
        const __m128 n_i = load_neighbours<First, Last>(neighbour_i_, row, dx);
        const __m128 n_q = load_neighbours<First, Last>(neighbour_q_, row, dx);
        __m128 mask = _mm_andnot_ps(_mm_cmpge_ps(n_i, level), usable);
        if (First && dx < 0) mask = _mm_and_ps(mask, sse::without_first_lane());
        if (Last && dx > 0) mask = _mm_and_ps(mask, sse::without_last_lane());
        const __m128 d = _mm_add_ps(sse::abs(_mm_sub_ps(n_i, c_i)), sse::abs(_mm_sub_ps(n_q, c_q)));
        const __m128 w = _mm_and_ps(_mm_div_ps(sigma, _mm_add_ps(_mm_mul_ps(d, d), sigma)), mask);
        total = _mm_add_ps(total, w);
        sum_i = _mm_add_ps(sum_i, _mm_and_ps(_mm_mul_ps(w, n_i), mask));
        sum_q = _mm_add_ps(sum_q, _mm_and_ps(_mm_mul_ps(w, n_q), mask));
      }
    }
    const __m128 reciprocal = _mm_div_ps(_mm_set1_ps(1.0f), total);
    const __m128 invalid = _mm_cmpge_ps(c_i, level);
    _mm_store_ps(destination_i_ + k, _mm_blendv_ps(_mm_mul_ps(sum_i, reciprocal), c_i, invalid));
    _mm_store_ps(destination_q_ + k, _mm_blendv_ps(_mm_mul_ps(sum_q, reciprocal), c_q, invalid));
  }

  const float* source_i_;
  const float* source_q_;
  const float* past_i_;
  const float* past_q_;
  const float* neighbour_i_;
  const float* neighbour_q_;
  std::int64_t width_;
  std::int64_t height_;
  __m128 slope_;
  __m128 intercept_;
  float* destination_i_;
  float* destination_q_;
};

template <stage Stage, variant Variant>
void run_kernel(const float* source_i, const float* source_q, const float* past_i, const float* past_q,
                std::int32_t width, std::int32_t height, float slope, float intercept, float* destination_i,
                float* destination_q) {
  diffusion_kernel<Stage, Variant>(source_i, source_q, past_i, past_q, width, height, slope, intercept,
                                   destination_i, destination_q)
      .run();
}

}  // namespace

void anisotropic_diffusion_spatial_sse_nonnegative(const float* source_i, const float* source_q,
                                                   const float* past_i, const float* past_q, std::int32_t width,
                                                   std::int32_t height, float slope, float intercept,
                                                   float* destination_i, float* destination_q) {
  run_kernel<stage::spatial, variant::nonnegative>(source_i, source_q, past_i, past_q, width, height, slope,
                                                   intercept, destination_i, destination_q);
}

void anisotropic_diffusion_spatial_sse_general(const float* source_i, const float* source_q, const float* past_i,
                                               const float* past_q, std::int32_t width, std::int32_t height,
                                               float slope, float intercept, float* destination_i,
                                               float* destination_q) {
  run_kernel<stage::spatial, variant::general>(source_i, source_q, past_i, past_q, width, height, slope,
                                               intercept, destination_i, destination_q);
}

void anisotropic_diffusion_temporal_sse_nonnegative(const float* source_i, const float* source_q,
                                                    const float* past_i, const float* past_q, std::int32_t width,
                                                    std::int32_t height, float slope, float intercept,
                                                    float* destination_i, float* destination_q) {
  run_kernel<stage::temporal, variant::nonnegative>(source_i, source_q, past_i, past_q, width, height, slope,
                                                    intercept, destination_i, destination_q);
}

void anisotropic_diffusion_temporal_sse_general(const float* source_i, const float* source_q,
                                                const float* past_i, const float* past_q, std::int32_t width,
                                                std::int32_t height, float slope, float intercept,
                                                float* destination_i, float* destination_q) {
  run_kernel<stage::temporal, variant::general>(source_i, source_q, past_i, past_q, width, height, slope,
                                                intercept, destination_i, destination_q);
}

}  // namespace tessera::filter
