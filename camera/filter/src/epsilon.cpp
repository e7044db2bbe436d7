/*
 * Runs the two-stage epsilon filter on a pair of float planes: a spatial average over similar
 * neighbours, then a temporal average against the previous output. The entry checks its arguments,
 * stores them in the state and picks the vector or the portable driver. Both drivers are built on
 * run_epsilon_filter, which rebuilds the noise tables and calls the stages in a fixed order. The
 * state carries the past planes from one call to the next, so frames of one stream must go through
 * the same state in sequence.
 */
#include <algorithm>
#include <cmath>
#include <cstring>

#include "epsilon_internal.h"

namespace tessera::filter {

namespace {

std::size_t plane_size(const tsfilter_epsilon_state& state) {
  // Widened before the multiplication, so the product is not formed in 32 bits.
  return static_cast<std::size_t>(state.width) * static_cast<std::size_t>(state.height);
}

void copy_plane(const float* from, float* to, std::size_t count) {
  // The count test keeps null pointers of empty planes away from memmove, which does not accept
  // them even for zero bytes. memmove also allows source and destination to be the same plane.
  if (count != 0) std::memmove(to, from, count * sizeof(float));
}

// The bounds keep the table writes in range, at most index 53, and low <= med keeps the low,
// medium and high level ranges from overlapping. Tap sizes are not tested here.
bool stage_parameters_valid(const epsilon_stage_parameters& stage) {
  return !(stage.sigma_slope < 0.0f) && !(stage.sigma_y_intercept < 0.0f) && stage.verylow_threshold >= 0 &&
         stage.low_threshold >= -1 && stage.med_threshold >= -1 && stage.low_threshold <= 53 &&
         stage.med_threshold <= 53 && stage.low_threshold <= stage.med_threshold;
}

}  // namespace

// Each entry is the largest difference at which two pixels still count as similar, a factor times
// the square root of a noise variance linear in the signal. With slope 0.01, intercept 3.5,
// verylow 16, low 1 and med 3, factors 1, 2 and 3 give about 1.89 at level 0, 4.15 at level 1 and
// 7.09 at level 2.
void epsilon_build_noise_table(const epsilon_stage_parameters& stage, float table[epsilon_table_size]) {
  std::fill(table, table + epsilon_table_size, 0.0f);
  const double slope = stage.sigma_slope;
  const double intercept = stage.sigma_y_intercept;
  const double verylow = stage.verylow_threshold;
  const double base = std::sqrt(verylow * 0.5 * slope + intercept);
  const auto level_value = [&](int j, double factor) {
    // Uses the middle of the signal range that epsilon_level maps to j: level 1 starts at verylow
    // and spans 128, so its middle is verylow + 64.
    return j == 0 ? factor * base : factor * std::sqrt((128.0 * (j - 1) + 64.0 + verylow) * slope + intercept);
  };
  table[0] = static_cast<float>(stage.k_factor_verylow * base);
  for (int j = 1; j <= stage.low_threshold; ++j) table[j] = static_cast<float>(level_value(j, stage.k_factor_low));
  // A low threshold of -1 makes this loop start at 0 and replace the very-low entry with the
  // medium factor. If med is -1 too, the loop below does the same with the high factor.
  for (int j = std::max(stage.low_threshold + 1, 0); j <= stage.med_threshold; ++j)
    table[j] = static_cast<float>(level_value(j, stage.k_factor_med));
  for (int j = std::max(stage.med_threshold + 1, 0); j <= 52; ++j)
    table[j] = static_cast<float>(level_value(j, stage.k_factor_high));
}

std::int32_t epsilon_level(float a, float b, std::int32_t verylow_threshold) {
  float confidence = std::fabs(a) + std::fabs(b);
  // Written so that a NaN fails the comparison and becomes the limit, which keeps the integer
  // conversion below defined.
  confidence = confidence < epsilon_confidence_limit ? confidence : epsilon_confidence_limit;
  // With verylow 16, a confidence of 300 gives (300 + 128 - 16) >> 7 = 3, and anything below 16
  // gives 0. The limit itself gives 513, which the clamp brings back to the last entry, 512.
  const std::int64_t level =
      (static_cast<std::int64_t>(static_cast<std::int32_t>(confidence)) + 128 - verylow_threshold) >> 7;
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(level, 0, epsilon_table_size - 1));
}

// Guarded buffers are entered past their leading guard, so index 0 is the first pixel and small
// negative offsets still land in the buffer. The work planes have no guard.
epsilon_planes epsilon_state_planes(tsfilter_epsilon_state* state, const float* in_i, const float* in_q,
                                    float* out_i, float* out_q) {
  return epsilon_planes{in_i,
                        in_q,
                        out_i,
                        out_q,
                        state->guide_i.data() + epsilon_guard,
                        state->guide_q.data() + epsilon_guard,
                        state->past_i.data() + epsilon_guard,
                        state->past_q.data() + epsilon_guard,
                        state->work_i.data(),
                        state->work_q.data()};
}

void run_epsilon_filter(tsfilter_epsilon_state* state, const epsilon_planes& planes,
                        const epsilon_stage_runners& runners) {
  const epsilon_parameters& p = state->parameters;
  const std::size_t count = plane_size(*state);
  epsilon_build_noise_table(p.spatial, state->spatial_noise_table);
  epsilon_build_noise_table(p.temporal, state->temporal_noise_table);
  // Comes first because the spatial stage judges similarity on the guide planes this fills.
  runners.presmooth(*state, planes);

  // The temporal stage reads the work planes and writes the output, so the spatial result goes to
  // the work planes when it runs and straight to the output otherwise.
  float* destination_i = p.temporal_process != 0 ? planes.work_i : planes.out_i;
  float* destination_q = p.temporal_process != 0 ? planes.work_q : planes.out_q;
  if (p.spatial_process != 0) {
    runners.spatial(*state, planes, destination_i, destination_q);
  } else {
    copy_plane(planes.in_i, destination_i, count);
    copy_plane(planes.in_q, destination_q, count);
  }
  if (p.temporal_process != 0) {
    // With no history yet, the current frame stands in for the past one, so the temporal stage
    // compares it with itself instead of with empty planes.
    if (state->first_frame != 0) {
      copy_plane(destination_i, planes.past_i, count);
      copy_plane(destination_q, planes.past_q, count);
    }
    runners.temporal(*state, planes);
    // Saves the filtered result, not the input, which makes the temporal stage recursive. It waits
    // until the whole stage is done, because later pixels still read the old past values in their
    // windows.
    copy_plane(planes.out_i, planes.past_i, count);
    copy_plane(planes.out_q, planes.past_q, count);
  }
  state->first_frame = 0;
}

}  // namespace tessera::filter

using namespace tessera::filter;

// Takes the context's size at this moment; a later size change does not reach the state. Returns
// null for a null context. If a resize throws, create_state deletes the half-built state.
tsfilter_epsilon_state_t* tsfilter_epsilon_create(tsfilter_context_t context) {
  return create_state<tsfilter_epsilon_state>(context, [](tsfilter_epsilon_state& state, std::size_t count) {
    for (auto* plane : {&state.past_i, &state.past_q, &state.guide_i, &state.guide_q, &state.copy_i, &state.copy_q})
      plane->resize(count + 2 * epsilon_guard);
    state.work_i.resize(count);
    state.work_q.resize(count);
  });
}

void tsfilter_epsilon_destroy(tsfilter_epsilon_state_t* state) { delete state; }

tsfilter_status_t tsfilter_epsilon_filter(
    tsfilter_epsilon_state_t* state, const float* in_i, const float* in_q, float* out_i, float* out_q,
    std::uint8_t spatial_process, std::uint8_t temporal_process, float spatial_sigma_slope,
    float spatial_sigma_y_intercept, float temporal_sigma_slope, float temporal_sigma_y_intercept,
    std::int32_t spatial_tap_size, float spatial_k_factor_verylow, float spatial_k_factor_low,
    float spatial_k_factor_med, float spatial_k_factor_high, std::int32_t spatial_verylow_threshold,
    std::int32_t spatial_low_threshold, std::int32_t spatial_med_threshold, std::int32_t temporal_tap_size,
    float temporal_k_factor_verylow, float temporal_k_factor_low, float temporal_k_factor_med,
    float temporal_k_factor_high, std::int32_t temporal_verylow_threshold, std::int32_t temporal_low_threshold,
    std::int32_t temporal_med_threshold, std::uint8_t temporal_return_rate_enable, float temporal_return_rate,
    std::uint8_t spatial_gaussian_enable) {
  constexpr const char* entry = "tsfilter_epsilon_filter";
  const epsilon_parameters parameters{
      spatial_process,
      temporal_process,
      {spatial_sigma_slope, spatial_sigma_y_intercept, spatial_tap_size, spatial_k_factor_verylow,
       spatial_k_factor_low, spatial_k_factor_med, spatial_k_factor_high, spatial_verylow_threshold,
       spatial_low_threshold, spatial_med_threshold},
      {temporal_sigma_slope, temporal_sigma_y_intercept, temporal_tap_size, temporal_k_factor_verylow,
       temporal_k_factor_low, temporal_k_factor_med, temporal_k_factor_high, temporal_verylow_threshold,
       temporal_low_threshold, temporal_med_threshold},
      temporal_return_rate_enable,
      temporal_return_rate,
      spatial_gaussian_enable};
  // Everything is checked before the state is touched, so a refused call leaves the parameters and
  // the history as they were. An empty plane is refused too.
  if (state == nullptr || in_i == nullptr || in_q == nullptr || out_i == nullptr || out_q == nullptr ||
      state->width <= 0 || state->height <= 0 || !stage_parameters_valid(parameters.spatial) ||
      !stage_parameters_valid(parameters.temporal))
    return refuse(entry, TSFILTER_INVALID_PARAMETER);
  // The drivers and stage runners take their parameters from the state, so this must precede them.
  state->parameters = parameters;

  const std::size_t count = plane_size(*state);
  // The portable path runs when the switch is off or when epsilon_simd_takes declines this state
  // and these outputs.
  const bool vector = state->context->simd_enabled != 0 && epsilon_simd_takes(*state, out_i, out_q);
  if (vector) {
    // The vector kernels read at window offsets that can fall outside the plane, so they get
    // copies with a guard band in place of the caller's buffers.
    float* copy_i = state->copy_i.data() + epsilon_guard;
    float* copy_q = state->copy_q.data() + epsilon_guard;
    copy_plane(in_i, copy_i, count);
    copy_plane(in_q, copy_q, count);
    epsilon_filter_simd(state, copy_i, copy_q, out_i, out_q);
  } else {
    epsilon_filter_scalar(state, in_i, in_q, out_i, out_q);
  }
  // Gives pixels at or above the pass-through level their input values back in both planes, judged
  // on the first plane alone. The past planes were saved earlier, so the history keeps the
  // filter's own values.
  for (std::size_t k = 0; k < count; ++k) {
    if (in_i[k] >= TSFILTER_PASS_THROUGH_LEVEL) {
      out_i[k] = in_i[k];
      out_q[k] = in_q[k];
    }
  }
  state->context->last_form = vector ? state->context->simd_form : TSFILTER_FORM_PORTABLE;
  return TSFILTER_SUCCESS;
}
