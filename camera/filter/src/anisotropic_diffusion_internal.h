#pragma once

// Anisotropic diffusion: state record, iteration driver, portable and SSE
// kernels.

#include "context_record.h"

struct tsfilter_anisotropic_diffusion_state {
  tsfilter_context_record* context = nullptr;
  std::int32_t spatial_iteration_count = 7;
  std::int32_t temporal_iteration_count = 1;
  float spatial_sigma_slope = 0.05f;
  float spatial_sigma_y_intercept = 5.0f;
  float temporal_sigma_slope = 0.01f;
  float temporal_sigma_y_intercept = 1.0f;
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::uint8_t first_frame = 1;
  tessera::filter::aligned_float_vector past_i, past_q, work_i, work_q;
};

namespace tessera::filter {

// Portable kernels; window_size is always 3.
void anisotropic_diffusion_spatial_scalar(const float* source_i, const float* source_q, std::int32_t width,
                                          std::int32_t height, std::int32_t window_size, float slope,
                                          float intercept, float* destination_i, float* destination_q);
void anisotropic_diffusion_temporal_scalar(const float* source_i, const float* source_q, const float* past_i,
                                           const float* past_q, std::int32_t width, std::int32_t height,
                                           std::int32_t window_size, float slope, float intercept,
                                           float* destination_i, float* destination_q);

// SSE kernels: width a multiple of 16 (>= 16), height >= 4, aligned planes.
// The spatial kernels only prefetch the past planes.
using anisotropic_diffusion_kernel = void (*)(const float* source_i, const float* source_q, const float* past_i,
                                              const float* past_q, std::int32_t width, std::int32_t height,
                                              float slope, float intercept, float* destination_i,
                                              float* destination_q);
void anisotropic_diffusion_spatial_sse_nonnegative(const float* source_i, const float* source_q,
                                                   const float* past_i, const float* past_q, std::int32_t width,
                                                   std::int32_t height, float slope, float intercept,
                                                   float* destination_i, float* destination_q);
void anisotropic_diffusion_spatial_sse_general(const float* source_i, const float* source_q, const float* past_i,
                                               const float* past_q, std::int32_t width, std::int32_t height,
                                               float slope, float intercept, float* destination_i,
                                               float* destination_q);
void anisotropic_diffusion_temporal_sse_nonnegative(const float* source_i, const float* source_q,
                                                    const float* past_i, const float* past_q, std::int32_t width,
                                                    std::int32_t height, float slope, float intercept,
                                                    float* destination_i, float* destination_q);
void anisotropic_diffusion_temporal_sse_general(const float* source_i, const float* source_q,
                                                const float* past_i, const float* past_q, std::int32_t width,
                                                std::int32_t height, float slope, float intercept,
                                                float* destination_i, float* destination_q);

// The iteration driver both paths share, over a pair of kernels.
void run_anisotropic_diffusion(tsfilter_anisotropic_diffusion_state* state, const float* in_i, const float* in_q,
                               float* out_i, float* out_q, anisotropic_diffusion_kernel spatial,
                               anisotropic_diffusion_kernel temporal);

tsfilter_status_t anisotropic_diffusion_scalar(tsfilter_anisotropic_diffusion_state* state, const float* in_i,
                                               const float* in_q, float* out_i, float* out_q);
// SSE drivers: status 5, 2, 4 (size) in that order; heights 2 and 3 run
// the portable kernels.
tsfilter_status_t anisotropic_diffusion_sse_nonnegative(tsfilter_anisotropic_diffusion_state* state,
                                                        const float* in_i, const float* in_q, float* out_i,
                                                        float* out_q);
tsfilter_status_t anisotropic_diffusion_sse_general(tsfilter_anisotropic_diffusion_state* state,
                                                    const float* in_i, const float* in_q, float* out_i,
                                                    float* out_q);
// Non-negative driver when both slopes are >= 0, the general one otherwise.
tsfilter_status_t anisotropic_diffusion_sse(tsfilter_anisotropic_diffusion_state* state, const float* in_i,
                                            const float* in_q, float* out_i, float* out_q);

}  // namespace tessera::filter
