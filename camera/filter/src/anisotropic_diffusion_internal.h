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
  // The runner slots the scratch has room for (the context's runner when
  // the state was made).
  std::int32_t scratch_slots = 1;
  tessera::filter::aligned_float_vector past_i, past_q, work_i, work_q;
  // What the last pass of a call copies its result into, then swapped with
  // the past planes: a copy into the past planes themselves would have to
  // wait until every band had read them.
  tessera::filter::aligned_float_vector spare_i, spare_q;
  tessera::filter::aligned_float_vector scratch;  // row buffers of the vector kernels, per slot
};

namespace tessera::filter {

// Portable kernels; window_size is always 3.
// Both write the rows [first_row, end_row) of the destination (all rows
// when end_row is negative).
void anisotropic_diffusion_spatial_scalar(const float* source_i, const float* source_q, std::int32_t width,
                                          std::int32_t height, std::int32_t window_size, float slope,
                                          float intercept, float* destination_i, float* destination_q,
                                          std::int32_t first_row = 0, std::int32_t end_row = -1);
void anisotropic_diffusion_temporal_scalar(const float* source_i, const float* source_q, const float* past_i,
                                           const float* past_q, std::int32_t width, std::int32_t height,
                                           std::int32_t window_size, float slope, float intercept,
                                           float* destination_i, float* destination_q, std::int32_t first_row = 0,
                                           std::int32_t end_row = -1);

// One pass of a kernel, or the band [first_row, end_row) of it: from the
// source planes (and, temporal kernels only, the past planes) into the
// destination rows of the band. When the copy planes are set they receive
// the band's destination rows too, each row as soon as the band reads no
// past row above it, so they may be the past planes themselves while one
// band covers the plane.
struct anisotropic_pass {
  const float* source_i;
  const float* source_q;
  const float* past_i;
  const float* past_q;
  float* destination_i;
  float* destination_q;
  float* copy_i;
  float* copy_q;
  std::int32_t width;
  std::int32_t height;
  float slope;
  float intercept;
  float* scratch;  // anisotropic_diffusion_scratch_size floats, 16-byte aligned
  std::int32_t first_row;
  std::int32_t end_row;
};

// Vector kernels: width a multiple of 16 (>= 16), height >= 4, 16-byte
// aligned planes; the destination planes overlap no source or past plane.
using anisotropic_diffusion_kernel = void (*)(const anisotropic_pass& pass);
inline constexpr int anisotropic_diffusion_scratch_margin = 8;
// Two rows of squared distances of three kinds each.
inline constexpr std::size_t anisotropic_diffusion_scratch_size(std::int32_t width) {
  return 6 * (static_cast<std::size_t>(width) + 2 * anisotropic_diffusion_scratch_margin);
}

// The four vector kernels of one form: spatial and temporal, for
// non-negative slopes and the general variant that also switches the
// weights of a pixel with sigma <= 0 off.
struct anisotropic_diffusion_kernels {
  std::uint8_t form;
  anisotropic_diffusion_kernel spatial_nonnegative;
  anisotropic_diffusion_kernel spatial_general;
  anisotropic_diffusion_kernel temporal_nonnegative;
  anisotropic_diffusion_kernel temporal_general;
};
const anisotropic_diffusion_kernels& anisotropic_diffusion_sse_kernels();
// Only for a processor with AVX2; bit-identical to the SSE kernels.
const anisotropic_diffusion_kernels& anisotropic_diffusion_avx2_kernels();

// The iteration driver both paths share, over a pair of kernels: the
// destinations alternate between the work and the output planes so that
// the last pass writes the output planes, and the last pass also refills
// the past planes (through the spare planes).
void run_anisotropic_diffusion(tsfilter_anisotropic_diffusion_state* state, const float* in_i, const float* in_q,
                               float* out_i, float* out_q, anisotropic_diffusion_kernel spatial,
                               anisotropic_diffusion_kernel temporal);

tsfilter_status_t anisotropic_diffusion_scalar(tsfilter_anisotropic_diffusion_state* state, const float* in_i,
                                               const float* in_q, float* out_i, float* out_q);
// SIMD drivers, in the context's vector form: status 5, 2, 4 (size) in that
// order; heights 2 and 3 run the portable kernels.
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
