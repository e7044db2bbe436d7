#pragma once

// Epsilon filter: state record, noise tables, portable kernels, the shared
// driver and the SIMD path's stage functions.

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
// needs the SIMD conditions met (see epsilon_simd_takes); it runs the stage
// functions of the context's vector form.
tsfilter_status_t epsilon_filter_scalar(tsfilter_epsilon_state* state, const float* in_i, const float* in_q,
                                        float* out_i, float* out_q);
tsfilter_status_t epsilon_filter_simd(tsfilter_epsilon_state* state, const float* in_i, const float* in_q,
                                      float* out_i, float* out_q);
bool epsilon_simd_takes(const tsfilter_epsilon_state& state, const float* out_i, const float* out_q);

// The shared step sequence of both drivers; the stage runners differ.
struct epsilon_stage_runners {
  void (*presmooth)(const tsfilter_epsilon_state&, const epsilon_planes&);
  void (*spatial)(const tsfilter_epsilon_state&, const epsilon_planes&, float* destination_i,
                  float* destination_q);
  void (*temporal)(const tsfilter_epsilon_state&, const epsilon_planes&);
};
void run_epsilon_filter(tsfilter_epsilon_state* state, const epsilon_planes& planes,
                        const epsilon_stage_runners& runners);
void epsilon_presmooth_stage_scalar(const tsfilter_epsilon_state& state, const epsilon_planes& planes);
void epsilon_spatial_stage_scalar(const tsfilter_epsilon_state& state, const epsilon_planes& planes,
                                  float* destination_i, float* destination_q);
void epsilon_temporal_stage_scalar(const tsfilter_epsilon_state& state, const epsilon_planes& planes);

// ---- SIMD path -------------------------------------------------------------

// The vector stage functions of one form (epsilon_simd.h). Widths are a
// multiple of 4 and at least 8, heights at least 2 and at least tap - 1;
// the planes read at window offsets carry the guard band.
using epsilon_presmooth_function = void (*)(std::int32_t width, std::int32_t height, const float* in_i,
                                            const float* in_q, float* guide_i, float* guide_q);
using epsilon_copy_function = void (*)(const float* source_i, const float* source_q, std::int32_t width,
                                       std::int32_t height, float* destination_i, float* destination_q);
using epsilon_spatial_stage = void (*)(const float* source_i, const float* source_q, std::int32_t width,
                                       std::int32_t height, float* destination_i, float* destination_q,
                                       const float* guide_i, const float* guide_q, std::int32_t verylow_threshold,
                                       const float* noise_table);
using epsilon_temporal_stage = void (*)(const float* current_i, const float* current_q, const float* past_i,
                                        const float* past_q, std::int32_t width, std::int32_t height, float* out_i,
                                        float* out_q, std::int32_t verylow_threshold,
                                        std::uint8_t return_rate_enable, float return_rate,
                                        const float* noise_table);
struct epsilon_kernels {
  std::uint8_t form;
  epsilon_presmooth_function presmooth;
  epsilon_copy_function spatial_tap1;
  epsilon_spatial_stage spatial[4];    // taps 3, 5, 7, 9
  epsilon_temporal_stage temporal[5];  // taps 1, 3, 5, 7, 9
};
const epsilon_kernels& epsilon_sse_kernels();
// Only for a processor with AVX2; bit-identical to the SSE kernels.
const epsilon_kernels& epsilon_avx2_kernels();

}  // namespace tessera::filter
