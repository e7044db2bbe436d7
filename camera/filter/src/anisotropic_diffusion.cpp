#include <algorithm>

#include "anisotropic_diffusion_internal.h"

namespace tessera::filter {

namespace {

constexpr std::int32_t window_size = 3;

void spatial_scalar_kernel(const float* source_i, const float* source_q, const float*, const float*,
                           std::int32_t width, std::int32_t height, float slope, float intercept,
                           float* destination_i, float* destination_q) {
  anisotropic_diffusion_spatial_scalar(source_i, source_q, width, height, window_size, slope, intercept,
                                       destination_i, destination_q);
}

void temporal_scalar_kernel(const float* source_i, const float* source_q, const float* past_i,
                            const float* past_q, std::int32_t width, std::int32_t height, float slope,
                            float intercept, float* destination_i, float* destination_q) {
  anisotropic_diffusion_temporal_scalar(source_i, source_q, past_i, past_q, width, height, window_size, slope,
                                        intercept, destination_i, destination_q);
}

bool sse_kernels_take(const tsfilter_anisotropic_diffusion_state& state) {
  return state.width >= 16 && state.width % 16 == 0 && state.height >= 4;
}

tsfilter_status_t run_sse_driver(tsfilter_anisotropic_diffusion_state* state, const float* in_i,
                                 const float* in_q, float* out_i, float* out_q, anisotropic_diffusion_kernel spatial,
                                 anisotropic_diffusion_kernel temporal) {
  if (state->context->simd_enabled == 0) return TSFILTER_SIMD_UNAVAILABLE;
  if (!is_aligned16(in_i) || !is_aligned16(in_q) || !is_aligned16(out_i) || !is_aligned16(out_q))
    return TSFILTER_UNALIGNED_BUFFER;
  if (state->width < 16 || state->height < 2 || state->width % 16 != 0) return TSFILTER_INVALID_PARAMETER;
  // The SSE kernels work on at least four rows.
  if (state->height < 4) {
    spatial = spatial_scalar_kernel;
    temporal = temporal_scalar_kernel;
  }
  run_anisotropic_diffusion(state, in_i, in_q, out_i, out_q, spatial, temporal);
  return TSFILTER_SUCCESS;
}

}  // namespace

void run_anisotropic_diffusion(tsfilter_anisotropic_diffusion_state* state, const float* in_i, const float* in_q,
                               float* out_i, float* out_q, anisotropic_diffusion_kernel spatial,
                               anisotropic_diffusion_kernel temporal) {
  const std::size_t count = static_cast<std::size_t>(state->width) * static_cast<std::size_t>(state->height);
  const float* source_i = in_i;
  const float* source_q = in_q;
  float* destination_i = state->work_i.data();
  float* destination_q = state->work_q.data();
  const auto step = [&](anisotropic_diffusion_kernel kernel, float slope, float intercept) {
    kernel(source_i, source_q, state->past_i.data(), state->past_q.data(), state->width, state->height, slope,
           intercept, destination_i, destination_q);
    source_i = destination_i;
    source_q = destination_q;
    const bool wrote_output = destination_i == out_i;
    destination_i = wrote_output ? state->work_i.data() : out_i;
    destination_q = wrote_output ? state->work_q.data() : out_q;
  };
  for (std::int32_t k = 0; k < state->spatial_iteration_count; ++k)
    step(spatial, state->spatial_sigma_slope, state->spatial_sigma_y_intercept);
  if (state->first_frame != 0 && state->temporal_iteration_count >= 1) {
    state->first_frame = 0;
    state->past_i.assign(source_i, source_i + count);
    state->past_q.assign(source_q, source_q + count);
  }
  for (std::int32_t k = 0; k < state->temporal_iteration_count; ++k)
    step(temporal, state->temporal_sigma_slope, state->temporal_sigma_y_intercept);
  if (source_i != out_i) {
    std::copy_n(source_i, count, out_i);
    std::copy_n(source_q, count, out_q);
  }
  state->past_i.assign(out_i, out_i + count);
  state->past_q.assign(out_q, out_q + count);
}

tsfilter_status_t anisotropic_diffusion_scalar(tsfilter_anisotropic_diffusion_state* state, const float* in_i,
                                               const float* in_q, float* out_i, float* out_q) {
  run_anisotropic_diffusion(state, in_i, in_q, out_i, out_q, spatial_scalar_kernel, temporal_scalar_kernel);
  return TSFILTER_SUCCESS;
}

tsfilter_status_t anisotropic_diffusion_sse_nonnegative(tsfilter_anisotropic_diffusion_state* state,
                                                        const float* in_i, const float* in_q, float* out_i,
                                                        float* out_q) {
  return run_sse_driver(state, in_i, in_q, out_i, out_q, anisotropic_diffusion_spatial_sse_nonnegative,
                        anisotropic_diffusion_temporal_sse_nonnegative);
}

tsfilter_status_t anisotropic_diffusion_sse_general(tsfilter_anisotropic_diffusion_state* state,
                                                    const float* in_i, const float* in_q, float* out_i,
                                                    float* out_q) {
  return run_sse_driver(state, in_i, in_q, out_i, out_q, anisotropic_diffusion_spatial_sse_general,
                        anisotropic_diffusion_temporal_sse_general);
}

tsfilter_status_t anisotropic_diffusion_sse(tsfilter_anisotropic_diffusion_state* state, const float* in_i,
                                            const float* in_q, float* out_i, float* out_q) {
  const bool nonnegative = state->spatial_sigma_slope >= 0.0f && state->temporal_sigma_slope >= 0.0f;
  return nonnegative ? anisotropic_diffusion_sse_nonnegative(state, in_i, in_q, out_i, out_q)
                     : anisotropic_diffusion_sse_general(state, in_i, in_q, out_i, out_q);
}

}  // namespace tessera::filter

using namespace tessera::filter;

tsfilter_anisotropic_diffusion_state_t* tsfilter_anisotropic_diffusion_create(tsfilter_context_t context) {
  return create_state<tsfilter_anisotropic_diffusion_state>(
      context, [](tsfilter_anisotropic_diffusion_state& state, std::size_t count) {
        for (auto* plane : {&state.past_i, &state.past_q, &state.work_i, &state.work_q}) plane->resize(count);
      });
}

void tsfilter_anisotropic_diffusion_destroy(tsfilter_anisotropic_diffusion_state_t* state) { delete state; }

tsfilter_status_t tsfilter_anisotropic_diffusion_filter(tsfilter_anisotropic_diffusion_state_t* state,
                                                        const float* in_i, const float* in_q, float* out_i,
                                                        float* out_q, std::int32_t spatial_iteration_count,
                                                        std::int32_t temporal_iteration_count,
                                                        float spatial_sigma_slope, float spatial_sigma_y_intercept,
                                                        float temporal_sigma_slope,
                                                        float temporal_sigma_y_intercept) {
  constexpr const char* entry = "tsfilter_anisotropic_diffusion_filter";
  if (state == nullptr || in_i == nullptr || in_q == nullptr || out_i == nullptr || out_q == nullptr ||
      spatial_sigma_y_intercept <= 0.0f || temporal_sigma_y_intercept <= 0.0f || state->width <= 0 ||
      state->height <= 0)
    return refuse(entry, TSFILTER_INVALID_PARAMETER);
  state->spatial_iteration_count = spatial_iteration_count;
  state->temporal_iteration_count = temporal_iteration_count;
  state->spatial_sigma_slope = spatial_sigma_slope;
  state->spatial_sigma_y_intercept = spatial_sigma_y_intercept;
  state->temporal_sigma_slope = temporal_sigma_slope;
  state->temporal_sigma_y_intercept = temporal_sigma_y_intercept;
  const tsfilter_status_t status = state->context->simd_enabled != 0 && sse_kernels_take(*state)
                                       ? anisotropic_diffusion_sse(state, in_i, in_q, out_i, out_q)
                                       : anisotropic_diffusion_scalar(state, in_i, in_q, out_i, out_q);
  return status == TSFILTER_SUCCESS ? status : refuse(entry, status);
}
