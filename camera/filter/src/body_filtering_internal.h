#pragma once

// Body filter: state record, portable path and SSE path.

#include <algorithm>

#include "aligned_float_vector.h"
#include "context_record.h"

struct tsfilter_body_state {
  tsfilter_context_record* context = nullptr;
  std::int32_t iteration_count = 10;
  float spatial_sigma_y_intercept = 10.0f;
  float spatial_sigma_slope = 2.0f;
  float temporal_sigma = 0.5f;
  float temporal_weight = 0.5f;
  float boosting_coefficient = 1.0f;
  std::int32_t width = 0;
  std::int32_t height = 0;
  tessera::filter::aligned_float_vector past_i, past_q, work_i, work_q;
  float past_weight = 0.0f;
};

namespace tessera::filter {

// One pass over the whole image: the arguments every pass kernel takes.
struct body_pass_planes {
  std::int32_t width;
  std::int32_t height;
  const float* source_i;
  const float* source_q;
  float* destination_i;
  float* destination_q;
  const float* past_i;
  const float* past_q;
};

struct body_pass_constants {
  float past_weight;
  float spatial_sigma_y_intercept;
  float spatial_sigma_slope;
  float temporal_sigma;
  float one_minus_b;
  float b;
};

using body_weight_function = float (*)(float d, float sigma);
float mestimator_l2_weight(float d, float sigma);
// sigma / (d^2 + sigma), and 1 (the limit) where both are 0.
float mestimator_lorentzian_weight(float d, float sigma);

void body_filter_scalar_pass(const body_pass_planes& planes, const body_pass_constants& constants,
                             body_weight_function spatial, body_weight_function temporal);
tsfilter_status_t body_filter_scalar(tsfilter_body_state* state, const float* in_i, const float* in_q,
                                     float* out_i, float* out_q, body_weight_function spatial,
                                     body_weight_function temporal);

// The pass sequence both paths share: pass 1 into the work planes, then
// ping-pong, b = 0.5 on the last pass, the odd-count copy, then the past.
// `pass` is called as pass(planes, constants) once per pass.
template <class Pass>
void run_body_passes(tsfilter_body_state* state, const float* in_i, const float* in_q, float* out_i, float* out_q,
                     const Pass& pass) {
  const std::int32_t passes = state->iteration_count;
  const std::size_t count = static_cast<std::size_t>(state->width) * static_cast<std::size_t>(state->height);
  body_pass_constants constants{state->past_weight,  state->spatial_sigma_y_intercept,
                                state->spatial_sigma_slope, state->temporal_sigma,
                                1.0f - state->boosting_coefficient, state->boosting_coefficient};
  body_pass_planes planes{state->width, state->height, in_i, in_q, nullptr, nullptr,
                          state->past_i.data(), state->past_q.data()};
  for (std::int32_t k = 1; k <= passes; ++k) {
    const bool odd = (k % 2) == 1;
    planes.destination_i = odd ? state->work_i.data() : out_i;
    planes.destination_q = odd ? state->work_q.data() : out_q;
    if (k == passes) {
      constants.b = 0.5f;
      constants.one_minus_b = 0.5f;
    }
    pass(planes, constants);
    planes.source_i = planes.destination_i;
    planes.source_q = planes.destination_q;
  }
  if (passes % 2 == 1) {
    std::copy_n(state->work_i.data(), count, out_i);
    std::copy_n(state->work_q.data(), count, out_q);
  }
  state->past_weight = state->temporal_weight;
  state->past_i.assign(out_i, out_i + count);
  state->past_q.assign(out_q, out_q + count);
}

using body_pass_function = void (*)(const body_pass_planes&, const body_pass_constants&);

// The vector pass kernels of one form, one per estimator pair
// (spatial_temporal): width a multiple of 16, height >= 2, 16-byte aligned
// planes.
struct body_filter_kernels {
  std::uint8_t form;
  body_pass_function l2_l2;
  body_pass_function l2_lorentzian;
  body_pass_function lorentzian_l2;
  body_pass_function lorentzian_lorentzian;
};
const body_filter_kernels& body_filter_sse_kernels();
// Only for a processor with AVX2; bit-identical to the SSE kernels.
const body_filter_kernels& body_filter_avx2_kernels();

// SIMD driver around one kernel: status 5, 2, 4 (size), 4 (iterations).
tsfilter_status_t body_filter_sse_driver(tsfilter_body_state* state, const float* in_i, const float* in_q,
                                         float* out_i, float* out_q, body_pass_function kernel);
// Picks the kernel of the context's vector form for the estimator pair; 1
// for an unknown pair.
tsfilter_status_t body_filter_sse(tsfilter_body_state* state, std::int32_t spatial_code,
                                  std::int32_t temporal_code, const float* in_i, const float* in_q, float* out_i,
                                  float* out_q);

}  // namespace tessera::filter
