/*
 * Checks the arguments of the body filter, keeps its state and chooses between the vector and the
 * portable path. tsfilter_body_filter stores the settings in the state, then calls body_filter_sse
 * or body_filter_scalar; both reach run_body_passes, which alternates between the state's work
 * planes and the output. A successful run leaves its result and weight in the state as the past
 * for the next one, so the order of calls on one state affects the results. Bright input pixels
 * are put back at the end.
 */
#include "body_filtering_internal.h"

namespace tessera::filter {

namespace {

bool is_known_mestimator(std::int32_t code) {
  return code == TSFILTER_MESTIMATOR_L2 || code == TSFILTER_MESTIMATOR_LORENTZIAN;
}

// Each code other than L2 maps to the Lorentzian, so the caller must have checked the code with
// is_known_mestimator first.
body_weight_function weight_function(std::int32_t code) {
  return code == TSFILTER_MESTIMATOR_L2 ? mestimator_l2_weight : mestimator_lorentzian_weight;
}

// The SSE kernels need rows of whole 16-pixel blocks and two rows.
bool sse_takes(const tsfilter_body_state& state) {
  // A width of 640 qualifies; 648 leaves 8 pixels over and sends tsfilter_body_filter to the
  // portable path.
  return state.width >= 16 && state.width % 16 == 0 && state.height >= 2;
}

}  // namespace

tsfilter_status_t body_filter_sse_driver(tsfilter_body_state* state, const float* in_i, const float* in_q,
                                         float* out_i, float* out_q, body_pass_function kernel) {
  // The checks all come before the first pass, so a refused call leaves the outputs, the past
  // planes and the past weight as they were.
  if (state->context->simd_enabled == 0) return TSFILTER_SIMD_UNAVAILABLE;
  if (!is_aligned16(in_i) || !is_aligned16(in_q) || !is_aligned16(out_i) || !is_aligned16(out_q))
    return TSFILTER_UNALIGNED_BUFFER;
  if (!sse_takes(*state)) return TSFILTER_INVALID_PARAMETER;
  if (state->iteration_count < 2) return TSFILTER_INVALID_PARAMETER;
  run_body_passes(state, in_i, in_q, out_i, out_q, kernel);
  return TSFILTER_SUCCESS;
}

tsfilter_status_t body_filter_sse(tsfilter_body_state* state, std::int32_t spatial_code,
                                  std::int32_t temporal_code, const float* in_i, const float* in_q, float* out_i,
                                  float* out_q) {
  const body_filter_kernels& kernels =
      vector_kernels(*state->context, body_filter_sse_kernels, body_filter_avx2_kernels);
  body_pass_function kernel = nullptr;
  if (spatial_code == TSFILTER_MESTIMATOR_LORENTZIAN && temporal_code == TSFILTER_MESTIMATOR_LORENTZIAN)
    kernel = kernels.lorentzian_lorentzian;
  else if (spatial_code == TSFILTER_MESTIMATOR_LORENTZIAN && temporal_code == TSFILTER_MESTIMATOR_L2)
    kernel = kernels.lorentzian_l2;
  else if (spatial_code == TSFILTER_MESTIMATOR_L2 && temporal_code == TSFILTER_MESTIMATOR_L2)
    kernel = kernels.l2_l2;
  else if (spatial_code == TSFILTER_MESTIMATOR_L2 && temporal_code == TSFILTER_MESTIMATOR_LORENTZIAN)
    kernel = kernels.l2_lorentzian;
  else
    return TSFILTER_NOT_IMPLEMENTED;
  return body_filter_sse_driver(state, in_i, in_q, out_i, out_q, kernel);
}

}  // namespace tessera::filter

using namespace tessera::filter;

tsfilter_body_state_t* tsfilter_body_create(tsfilter_context_t context) {
  return create_state<tsfilter_body_state>(context, [](tsfilter_body_state& state, std::size_t count) {
    // The past planes need their full size before the first call, because the kernels read them
    // even while past_weight is still 0.
    for (auto* plane : {&state.past_i, &state.past_q, &state.work_i, &state.work_q}) plane->resize(count);
  });
}

void tsfilter_body_destroy(tsfilter_body_state_t* state) { delete state; }

tsfilter_status_t tsfilter_body_filter(tsfilter_body_state_t* state, const float* in_i, const float* in_q,
                                       float* out_i, float* out_q, std::int32_t iteration_count,
                                       float boosting_coefficient, std::int32_t spatial_mestimator,
                                       float spatial_sigma_y_intercept, float spatial_sigma_slope,
                                       float temporal_weight, std::int32_t temporal_mestimator,
                                       float temporal_sigma) {
  constexpr const char* entry = "tsfilter_body_filter";
  if (state == nullptr || in_i == nullptr || in_q == nullptr || out_i == nullptr || out_q == nullptr ||
      spatial_sigma_y_intercept <= 0.0f || spatial_sigma_slope <= 0.0f || boosting_coefficient < 0.0f ||
      temporal_weight < 0.0f || temporal_sigma < 0.0f || iteration_count < 1)
    return refuse(entry, TSFILTER_INVALID_PARAMETER);
  if (!is_known_mestimator(spatial_mestimator) || !is_known_mestimator(temporal_mestimator))
    return refuse(entry, TSFILTER_NOT_IMPLEMENTED);

  // These values stay stored even if the chosen path refuses the call. temporal_weight acts one
  // call later: run_body_passes reads past_weight for its constants and replaces it with
  // temporal_weight only after the last pass.
  state->iteration_count = iteration_count;
  state->boosting_coefficient = boosting_coefficient;
  state->spatial_sigma_y_intercept = spatial_sigma_y_intercept;
  state->spatial_sigma_slope = spatial_sigma_slope;
  state->temporal_weight = temporal_weight;
  state->temporal_sigma = temporal_sigma;

  // Only the SIMD switch and the image size decide the path. Unaligned buffers therefore fail the
  // call on the vector path and do not fall back to the portable one. Both paths also refuse an
  // iteration count of 1.
  const bool vector = state->context->simd_enabled != 0 && sse_takes(*state);
  const tsfilter_status_t status =
      vector ? body_filter_sse(state, spatial_mestimator, temporal_mestimator, in_i, in_q, out_i, out_q)
             : body_filter_scalar(state, in_i, in_q, out_i, out_q, weight_function(spatial_mestimator),
                                  weight_function(temporal_mestimator));
  if (status != TSFILTER_SUCCESS) return refuse(entry, status);
  state->context->last_form = vector ? state->context->simd_form : TSFILTER_FORM_PORTABLE;

  const std::size_t count = static_cast<std::size_t>(state->width) * static_cast<std::size_t>(state->height);
  // The past planes were filled inside run_body_passes, so they keep the filtered values of these
  // pixels, not the restored ones. The loop reads the inputs after the outputs are written, so it
  // restores the original values only if the buffers are separate.
  for (std::size_t k = 0; k < count; ++k) {
    if (in_i[k] >= TSFILTER_PASS_THROUGH_LEVEL) {
      out_i[k] = in_i[k];
      out_q[k] = in_q[k];
    }
  }
  return TSFILTER_SUCCESS;
}
