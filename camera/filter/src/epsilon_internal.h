#pragma once

// Epsilon filter: state record, noise tables, portable kernels and the SSE
// stage functions, block kernels and row drivers.

#include <smmintrin.h>

#include "context_record.h"

namespace tessera::filter {

inline constexpr int epsilon_table_size = 513;  // CONF_MAX
inline constexpr std::size_t epsilon_guard = 32;  // floats before and after each guarded plane
inline constexpr float epsilon_confidence_limit = 65664.0f;
inline constexpr std::int32_t epsilon_column_penalty = 65536;

// The parameters of one stage, in the entry's order.
struct epsilon_stage_parameters {
  float sigma_slope;
  float sigma_y_intercept;
  std::int32_t tap_size;
  float k_factor_verylow;
  float k_factor_low;
  float k_factor_med;
  float k_factor_high;
  std::int32_t verylow_threshold;
  std::int32_t low_threshold;
  std::int32_t med_threshold;
};

struct epsilon_parameters {
  std::uint8_t spatial_process = 1;
  std::uint8_t temporal_process = 1;
  epsilon_stage_parameters spatial{0.01f, 3.5f, 7, 1.0f, 2.0f, 3.0f, 3.0f, 16, 1, 3};
  epsilon_stage_parameters temporal{0.01f, 3.5f, 1, 0.5f, 0.5f, 0.5f, 0.5f, 16, 1, 3};
  std::uint8_t temporal_return_rate_enable = 1;
  float temporal_return_rate = 0.5f;
  std::uint8_t spatial_gaussian_enable = 0;
};

}  // namespace tessera::filter

struct tsfilter_epsilon_state {
  tsfilter_context_record* context = nullptr;
  tessera::filter::epsilon_parameters parameters;
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::uint8_t first_frame = 1;
  // Guarded buffers hold 32 zeros, the plane, 32 zeros.
  tessera::filter::aligned_float_vector past_i, past_q, work_i, work_q, guide_i, guide_q, copy_i, copy_q;
  float spatial_noise_table[tessera::filter::epsilon_table_size] = {};
  float temporal_noise_table[tessera::filter::epsilon_table_size] = {};
};

namespace tessera::filter {

// The planes of one call, as both paths see them.
struct epsilon_planes {
  const float* in_i;
  const float* in_q;
  float* out_i;
  float* out_q;
  float* guide_i;
  float* guide_q;
  float* past_i;
  float* past_q;
  float* work_i;
  float* work_q;
};
epsilon_planes epsilon_state_planes(tsfilter_epsilon_state* state, const float* in_i, const float* in_q,
                                    float* out_i, float* out_q);

// Rewrites all 513 entries: levels 0 to max(52, med) by the noise rule, 0
// above.
void epsilon_build_noise_table(const epsilon_stage_parameters& stage, float table[epsilon_table_size]);

// Level of a centre: (min(|a| + |b|, 65664) truncated + 128 - verylow) >> 7,
// clamped to the table; a NaN confidence takes the limit.
std::int32_t epsilon_level(float a, float b, std::int32_t verylow_threshold);
__m128i epsilon_level_simd(__m128 a, __m128 b, std::int32_t verylow_threshold);

// Portable kernels.
void epsilon_presmooth(std::int32_t width, std::int32_t height, const float* in_i, const float* in_q,
                       float* guide_i, float* guide_q);
void epsilon_spatial_kernel(const float* in_i, const float* in_q, std::int32_t width, std::int32_t height,
                            std::int32_t column_begin, std::int32_t column_end, std::int32_t row_begin,
                            std::int32_t row_end, std::int32_t tap_size, float* destination_i,
                            float* destination_q, const float* guide_i, const float* guide_q,
                            std::int32_t verylow_threshold, std::uint8_t gaussian, const float* noise_table);
void epsilon_temporal_kernel(const float* current_i, const float* current_q, const float* past_i,
                             const float* past_q, std::int32_t width, std::int32_t height, std::int32_t tap_size,
                             float* out_i, float* out_q, std::int32_t verylow_threshold,
                             std::uint8_t return_rate_enable, float return_rate, const float* noise_table);

// Drivers. epsilon_filter_simd takes the input copies (at element 32) and
// needs the SSE conditions met (see epsilon_simd_takes).
tsfilter_status_t epsilon_filter_scalar(tsfilter_epsilon_state* state, const float* in_i, const float* in_q,
                                        float* out_i, float* out_q);
tsfilter_status_t epsilon_filter_simd(tsfilter_epsilon_state* state, const float* in_i, const float* in_q,
                                      float* out_i, float* out_q);
bool epsilon_simd_takes(const tsfilter_epsilon_state& state, const float* out_i, const float* out_q);

// The shared step sequence of both drivers; the stage runners differ.
struct epsilon_stage_runners {
  void (*presmooth)(std::int32_t, std::int32_t, const float*, const float*, float*, float*);
  void (*spatial)(const tsfilter_epsilon_state&, const epsilon_planes&, float* destination_i,
                  float* destination_q);
  void (*temporal)(const tsfilter_epsilon_state&, const epsilon_planes&);
};
void run_epsilon_filter(tsfilter_epsilon_state* state, const epsilon_planes& planes,
                        const epsilon_stage_runners& runners);
void epsilon_spatial_stage_scalar(const tsfilter_epsilon_state& state, const epsilon_planes& planes,
                                  float* destination_i, float* destination_q);
void epsilon_temporal_stage_scalar(const tsfilter_epsilon_state& state, const epsilon_planes& planes);

// ---- SSE path --------------------------------------------------------------

struct epsilon_block_cursor {
  const float* source_i;
  const float* source_q;
  const float* past_i;
  const float* past_q;
  float* destination_i;
  float* destination_q;
  const float* guide_i;
  const float* guide_q;
};

// Column penalties of one tap size: per set, one vector per non-centre
// column offset in ascending order.
struct epsilon_penalty_set {
  alignas(16) std::int32_t vectors[8][4];
};
struct epsilon_tap_penalties {
  epsilon_penalty_set first;
  epsilon_penalty_set middle;
  epsilon_penalty_set last;
};
// Tap sizes 3, 5, 7 and 9.
const epsilon_tap_penalties& epsilon_column_penalties(int tap_size);

void epsilon_presmooth_simd(std::int32_t width, std::int32_t height, const float* in_i, const float* in_q,
                            float* guide_i, float* guide_q);

// Block kernels: one block of four pixels, then the cursor moves on.
template <int Tap>
void epsilon_spatial_simd_block(int row_code, epsilon_block_cursor& cursor, const epsilon_penalty_set& penalties,
                                std::int32_t verylow_threshold, std::int32_t width, const float* noise_table);
template <int Tap>
void epsilon_temporal_simd_block(int row_code, epsilon_block_cursor& cursor,
                                 const epsilon_penalty_set* penalties, std::int32_t verylow_threshold,
                                 std::int32_t width, std::uint8_t return_rate_enable, float return_rate,
                                 const float* noise_table);
void epsilon_temporal_simd_block_tap1(epsilon_block_cursor& cursor, std::int32_t verylow_threshold,
                                      std::uint8_t return_rate_enable, float return_rate, const float* noise_table);
// Row drivers: a whole row (first, middle and last blocks).
template <int Tap>
void epsilon_spatial_simd_row(int row_code, epsilon_block_cursor& cursor, std::int32_t verylow_threshold,
                              std::int32_t width, const float* noise_table);
template <int Tap>
void epsilon_temporal_simd_row(int row_code, epsilon_block_cursor& cursor, std::int32_t verylow_threshold,
                               std::int32_t width, std::uint8_t return_rate_enable, float return_rate,
                               const float* noise_table);
// Four-pixel return-rate blend into the cursor's destinations.
void epsilon_return_rate_blend_simd(const epsilon_block_cursor& cursor, __m128i count, __m128 sum_i, __m128 sum_q,
                                    __m128 centre_i, __m128 centre_q, float rate);

#define TSFILTER_EPSILON_TAPS(X) X(3) X(5) X(7) X(9)
#define TSFILTER_EPSILON_DECLARE(N)                                                                          \
  extern template void epsilon_spatial_simd_block<N>(int, epsilon_block_cursor&, const epsilon_penalty_set&,  \
                                                     std::int32_t, std::int32_t, const float*);               \
  extern template void epsilon_temporal_simd_block<N>(int, epsilon_block_cursor&, const epsilon_penalty_set*, \
                                                      std::int32_t, std::int32_t, std::uint8_t, float,        \
                                                      const float*);                                          \
  extern template void epsilon_spatial_simd_row<N>(int, epsilon_block_cursor&, std::int32_t, std::int32_t,     \
                                                   const float*);                                             \
  extern template void epsilon_temporal_simd_row<N>(int, epsilon_block_cursor&, std::int32_t, std::int32_t,    \
                                                    std::uint8_t, float, const float*);                       \
  inline constexpr auto* epsilon_spatial_simd_block_tap##N = &epsilon_spatial_simd_block<N>;                  \
  inline constexpr auto* epsilon_temporal_simd_block_tap##N = &epsilon_temporal_simd_block<N>;                \
  inline constexpr auto* epsilon_spatial_simd_row_tap##N = &epsilon_spatial_simd_row<N>;                      \
  inline constexpr auto* epsilon_temporal_simd_row_tap##N = &epsilon_temporal_simd_row<N>;
TSFILTER_EPSILON_TAPS(TSFILTER_EPSILON_DECLARE)
#undef TSFILTER_EPSILON_DECLARE

// Stage functions, one per supported tap size.
template <int Tap>
void epsilon_spatial_simd_tap(const float* source_i, const float* source_q, std::int32_t width,
                              std::int32_t height, float* destination_i, float* destination_q,
                              const float* guide_i, const float* guide_q, std::int32_t verylow_threshold,
                              std::uint8_t gaussian, const float* noise_table);
template <int Tap>
void epsilon_temporal_simd_tap(const float* current_i, const float* current_q, const float* past_i,
                               const float* past_q, std::int32_t width, std::int32_t height, float* out_i,
                               float* out_q, std::int32_t verylow_threshold, std::uint8_t return_rate_enable,
                               float return_rate, const float* noise_table);
void epsilon_spatial_simd_tap1(const float* source_i, const float* source_q, std::int32_t width,
                               std::int32_t height, float* destination_i, float* destination_q,
                               const float* guide_i, const float* guide_q, std::uint8_t gaussian);
#define TSFILTER_EPSILON_STAGE_DECLARE(N)                                                                 \
  extern template void epsilon_spatial_simd_tap<N>(const float*, const float*, std::int32_t, std::int32_t,    \
                                                   float*, float*, const float*, const float*, std::int32_t,  \
                                                   std::uint8_t, const float*);                               \
  inline constexpr auto* epsilon_spatial_simd_tap##N = &epsilon_spatial_simd_tap<N>;
#define TSFILTER_EPSILON_TEMPORAL_STAGE_DECLARE(N)                                                          \
  extern template void epsilon_temporal_simd_tap<N>(const float*, const float*, const float*, const float*,   \
                                                    std::int32_t, std::int32_t, float*, float*, std::int32_t,  \
                                                    std::uint8_t, float, const float*);                       \
  inline constexpr auto* epsilon_temporal_simd_tap##N = &epsilon_temporal_simd_tap<N>;
TSFILTER_EPSILON_TAPS(TSFILTER_EPSILON_STAGE_DECLARE)
TSFILTER_EPSILON_TEMPORAL_STAGE_DECLARE(1)
TSFILTER_EPSILON_TAPS(TSFILTER_EPSILON_TEMPORAL_STAGE_DECLARE)
#undef TSFILTER_EPSILON_STAGE_DECLARE
#undef TSFILTER_EPSILON_TEMPORAL_STAGE_DECLARE

}  // namespace tessera::filter
