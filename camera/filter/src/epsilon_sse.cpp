// SSE path of the epsilon filter: pre-smoothing, the per-tap stage
// functions and the driver.

#include <cstdio>

#include "epsilon_internal.h"
#include "sse_helpers.h"

namespace tessera::filter {

namespace {

bool is_window_tap(std::int32_t tap_size) {
  return tap_size == 3 || tap_size == 5 || tap_size == 7 || tap_size == 9;
}

void report_unsupported_tap() {
  std::fputs("this filter size is not surpported\n", stdout);
  std::fflush(stdout);
}

template <bool Up, bool Down, bool First, bool Last>
void presmooth_block(std::int64_t k, std::int64_t width, const float* in_i, const float* in_q, float* guide_i,
                     float* guide_q) {
  static constexpr float weights[3][3] = {{1.0f, 2.0f, 1.0f}, {2.0f, 4.0f, 2.0f}, {1.0f, 2.0f, 1.0f}};
  const __m128 level = _mm_set1_ps(TSFILTER_PASS_THROUGH_LEVEL);
  __m128 total = _mm_setzero_ps();
  __m128 sum_i = _mm_set1_ps(-0.0f);
  __m128 sum_q = _mm_set1_ps(-0.0f);
  for (int dy = -1; dy <= 1; ++dy) {
    if ((dy < 0 && !Up) || (dy > 0 && !Down)) continue;
    for (int dx = -1; dx <= 1; ++dx) {
      const std::int64_t n = k + dy * width + dx;
      const __m128 n_i = _mm_loadu_ps(in_i + n);
      const __m128 n_q = _mm_loadu_ps(in_q + n);
      __m128 valid = _mm_cmplt_ps(n_i, level);
      if (First && dx < 0) valid = _mm_and_ps(valid, sse::without_first_lane());
      if (Last && dx > 0) valid = _mm_and_ps(valid, sse::without_last_lane());
      const __m128 weight = _mm_set1_ps(weights[dy + 1][dx + 1]);
      total = _mm_add_ps(total, _mm_and_ps(weight, valid));
      sum_i = sse::add_where(sum_i, _mm_mul_ps(weight, n_i), valid);
      sum_q = sse::add_where(sum_q, _mm_mul_ps(weight, n_q), valid);
    }
  }
  const __m128 c_i = _mm_load_ps(in_i + k);
  const __m128 c_q = _mm_load_ps(in_q + k);
  const __m128 invalid = _mm_cmpge_ps(c_i, level);
  const __m128 inverse = _mm_div_ps(_mm_set1_ps(1.0f), total);
  _mm_store_ps(guide_i + k, _mm_blendv_ps(_mm_mul_ps(inverse, sum_i), c_i, invalid));
  _mm_store_ps(guide_q + k, _mm_blendv_ps(_mm_mul_ps(inverse, sum_q), c_q, invalid));
}

template <bool Up, bool Down>
void presmooth_row(std::int64_t r, std::int64_t width, const float* in_i, const float* in_q, float* guide_i,
                   float* guide_q) {
  const std::int64_t start = r * width;
  presmooth_block<Up, Down, true, false>(start, width, in_i, in_q, guide_i, guide_q);
  for (std::int64_t x = 4; x < width - 4; x += 4)
    presmooth_block<Up, Down, false, false>(start + x, width, in_i, in_q, guide_i, guide_q);
  presmooth_block<Up, Down, false, true>(start + width - 4, width, in_i, in_q, guide_i, guide_q);
}

// Rows 0 .. half - 1 and the last half rows through their border codes,
// the rows between with code 4.
template <class Row>
void run_rows(int half, std::int32_t height, const Row& row) {
  for (int code = 0; code < half; ++code) row(code);
  for (std::int32_t r = 0; r < height - 2 * half; ++r) row(4);
  for (int code = 9 - half; code <= 8; ++code) row(code);
}

void spatial_stage_simd(const tsfilter_epsilon_state& state, const epsilon_planes& planes, float* destination_i,
                        float* destination_q) {
  const epsilon_parameters& p = state.parameters;
  const auto run = [&](auto stage) {
    stage(planes.in_i, planes.in_q, state.width, state.height, destination_i, destination_q, planes.guide_i,
          planes.guide_q, p.spatial.verylow_threshold, p.spatial_gaussian_enable, state.spatial_noise_table);
  };
  switch (p.spatial.tap_size) {
    case 1:
      epsilon_spatial_simd_tap1(planes.in_i, planes.in_q, state.width, state.height, destination_i, destination_q,
                                planes.guide_i, planes.guide_q, p.spatial_gaussian_enable);
      return;
    case 3: return run(epsilon_spatial_simd_tap3);
    case 5: return run(epsilon_spatial_simd_tap5);
    case 7: return run(epsilon_spatial_simd_tap7);
    case 9: return run(epsilon_spatial_simd_tap9);
    default:
      report_unsupported_tap();
      epsilon_spatial_stage_scalar(state, planes, destination_i, destination_q);
  }
}

void temporal_stage_simd(const tsfilter_epsilon_state& state, const epsilon_planes& planes) {
  const epsilon_parameters& p = state.parameters;
  const auto run = [&](auto stage) {
    stage(planes.work_i, planes.work_q, planes.past_i, planes.past_q, state.width, state.height, planes.out_i,
          planes.out_q, p.temporal.verylow_threshold, p.temporal_return_rate_enable, p.temporal_return_rate,
          state.temporal_noise_table);
  };
  switch (p.temporal.tap_size) {
    case 1: return run(epsilon_temporal_simd_tap1);
    case 3: return run(epsilon_temporal_simd_tap3);
    case 5: return run(epsilon_temporal_simd_tap5);
    case 7: return run(epsilon_temporal_simd_tap7);
    case 9: return run(epsilon_temporal_simd_tap9);
    default:
      report_unsupported_tap();
      epsilon_temporal_stage_scalar(state, planes);
  }
}

}  // namespace

void epsilon_presmooth_simd(std::int32_t width, std::int32_t height, const float* in_i, const float* in_q,
                            float* guide_i, float* guide_q) {
  presmooth_row<false, true>(0, width, in_i, in_q, guide_i, guide_q);
  for (std::int64_t r = 1; r + 1 < height; ++r) presmooth_row<true, true>(r, width, in_i, in_q, guide_i, guide_q);
  presmooth_row<true, false>(height - 1, width, in_i, in_q, guide_i, guide_q);
}

void epsilon_spatial_simd_tap1(const float* source_i, const float* source_q, std::int32_t width,
                               std::int32_t height, float* destination_i, float* destination_q,
                               const float* guide_i, const float* guide_q, std::uint8_t gaussian) {
  const float* from_i = gaussian != 0 ? guide_i : source_i;
  const float* from_q = gaussian != 0 ? guide_q : source_q;
  const std::int64_t count = static_cast<std::int64_t>(width) * height;
  const __m128 one = _mm_set1_ps(1.0f);
  for (std::int64_t k = 0; k < count; k += 4) {
    _mm_stream_ps(destination_i + k, _mm_mul_ps(_mm_load_ps(from_i + k), one));
    _mm_stream_ps(destination_q + k, _mm_mul_ps(_mm_load_ps(from_q + k), one));
  }
  _mm_sfence();
}

template <int Tap>
void epsilon_spatial_simd_tap(const float* source_i, const float* source_q, std::int32_t width,
                              std::int32_t height, float* destination_i, float* destination_q,
                              const float* guide_i, const float* guide_q, std::int32_t verylow_threshold,
                              std::uint8_t gaussian, const float* noise_table) {
  epsilon_block_cursor cursor{gaussian != 0 ? guide_i : source_i,
                              gaussian != 0 ? guide_q : source_q,
                              nullptr,
                              nullptr,
                              destination_i,
                              destination_q,
                              guide_i,
                              guide_q};
  run_rows(Tap / 2, height, [&](int code) {
    epsilon_spatial_simd_row<Tap>(code, cursor, verylow_threshold, width, noise_table);
  });
}

template <int Tap>
void epsilon_temporal_simd_tap(const float* current_i, const float* current_q, const float* past_i,
                               const float* past_q, std::int32_t width, std::int32_t height, float* out_i,
                               float* out_q, std::int32_t verylow_threshold, std::uint8_t return_rate_enable,
                               float return_rate, const float* noise_table) {
  epsilon_block_cursor cursor{current_i, current_q, past_i, past_q, out_i, out_q, nullptr, nullptr};
  if constexpr (Tap == 1) {
    const std::int64_t blocks = static_cast<std::int64_t>(width) / 4 * height;
    for (std::int64_t block = 0; block < blocks; ++block)
      epsilon_temporal_simd_block_tap1(cursor, verylow_threshold, return_rate_enable, return_rate, noise_table);
    _mm_sfence();
  } else {
    run_rows(Tap / 2, height, [&](int code) {
      epsilon_temporal_simd_row<Tap>(code, cursor, verylow_threshold, width, return_rate_enable, return_rate,
                                     noise_table);
    });
  }
}

#define TSFILTER_EPSILON_INSTANTIATE_STAGE(N)                                                                \
  template void epsilon_spatial_simd_tap<N>(const float*, const float*, std::int32_t, std::int32_t, float*,    \
                                            float*, const float*, const float*, std::int32_t, std::uint8_t,   \
                                            const float*);
#define TSFILTER_EPSILON_INSTANTIATE_TEMPORAL_STAGE(N)                                                       \
  template void epsilon_temporal_simd_tap<N>(const float*, const float*, const float*, const float*,           \
                                             std::int32_t, std::int32_t, float*, float*, std::int32_t,         \
                                             std::uint8_t, float, const float*);
TSFILTER_EPSILON_TAPS(TSFILTER_EPSILON_INSTANTIATE_STAGE)
TSFILTER_EPSILON_INSTANTIATE_TEMPORAL_STAGE(1)
TSFILTER_EPSILON_TAPS(TSFILTER_EPSILON_INSTANTIATE_TEMPORAL_STAGE)
#undef TSFILTER_EPSILON_INSTANTIATE_STAGE
#undef TSFILTER_EPSILON_INSTANTIATE_TEMPORAL_STAGE

bool epsilon_simd_takes(const tsfilter_epsilon_state& state, const float* out_i, const float* out_q) {
  const epsilon_parameters& p = state.parameters;
  const auto rows_fit = [&](std::uint8_t process, std::int32_t tap_size) {
    return process == 0 || !is_window_tap(tap_size) || state.height >= tap_size - 1;
  };
  return state.width % 4 == 0 && state.width >= 8 && state.height >= 2 && is_aligned16(out_i) &&
         is_aligned16(out_q) && rows_fit(p.spatial_process, p.spatial.tap_size) &&
         rows_fit(p.temporal_process, p.temporal.tap_size);
}

tsfilter_status_t epsilon_filter_simd(tsfilter_epsilon_state* state, const float* in_i, const float* in_q,
                                      float* out_i, float* out_q) {
  // Every stage that writes with streaming stores ends with a store fence,
  // so the planes are ordered before the caller hands them on.
  run_epsilon_filter(state, epsilon_state_planes(state, in_i, in_q, out_i, out_q),
                     {epsilon_presmooth_simd, spatial_stage_simd, temporal_stage_simd});
  return TSFILTER_SUCCESS;
}

}  // namespace tessera::filter
