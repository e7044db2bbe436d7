#include <algorithm>

#include "anisotropic_diffusion_internal.h"

namespace tessera::filter {

namespace {

constexpr std::int32_t window_size = 3;

// The band's rows of the destination into the copy planes.
void copy_destination(const anisotropic_pass& pass) {
  // The driver sets the copy planes for the last pass only; in earlier passes there is nothing to
  // copy.
  if (pass.copy_i == nullptr) return;
  const auto width = static_cast<std::size_t>(pass.width);
  const std::size_t first = static_cast<std::size_t>(pass.first_row) * width;
  const std::size_t count = static_cast<std::size_t>(pass.end_row - pass.first_row) * width;
  std::copy_n(pass.destination_i + first, count, pass.copy_i + first);
  std::copy_n(pass.destination_q + first, count, pass.copy_q + first);
}

// The portable kernels over a band; the copy follows the band.
void spatial_scalar_kernel(const anisotropic_pass& pass) {
  anisotropic_diffusion_spatial_scalar(pass.source_i, pass.source_q, pass.width, pass.height, window_size, pass.slope,
                                       pass.intercept, pass.destination_i, pass.destination_q, pass.first_row,
                                       pass.end_row);
  copy_destination(pass);
}

void temporal_scalar_kernel(const anisotropic_pass& pass) {
  anisotropic_diffusion_temporal_scalar(pass.source_i, pass.source_q, pass.past_i, pass.past_q, pass.width,
                                        pass.height, window_size, pass.slope, pass.intercept, pass.destination_i,
                                        pass.destination_q, pass.first_row, pass.end_row);
  copy_destination(pass);
}

// One pass in the row bands of the context's runner, each band with its
// slot's scratch.
void run_pass_in_bands(const tsfilter_anisotropic_diffusion_state& state, const anisotropic_pass& pass,
                       anisotropic_diffusion_kernel kernel) {
  const tsfilter_band_runner_t& runner = state.context->band_runner;
  // The scratch was sized for the runner's slots when the state was created. If the runner now has
  // more, say 4 against 2, a high slot would index past the end of the scratch, so the pass goes
  // to a default runner instead.
  const bool banded = slot_count(runner) > 1 && state.scratch_slots >= slot_count(runner);
  const std::size_t scratch = anisotropic_diffusion_scratch_size(pass.width);
  run_row_bands(banded ? runner : tsfilter_band_runner_t{}, pass.height,
                [&](std::int32_t slot, std::int32_t first, std::int32_t end) {
                  anisotropic_pass part = pass;
                  part.first_row = first;
                  part.end_row = end;
                  // For width 32 a slot takes 6 * (32 + 16) = 288 floats, so slot 2 starts at
                  // float 576. At widths that are multiples of 16 the slot size is a multiple of
                  // 64 bytes, which keeps every slot as aligned as the first.
                  part.scratch = pass.scratch + static_cast<std::size_t>(slot) * scratch;
                  kernel(part);
                });
}

// Sizes refused here go to the portable kernels in the public filter call, so heights 2 and 3
// reach the fallback in run_sse_driver only through a direct call of an SSE driver.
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
  // A negative count means no passes of that kind.
  const std::int32_t spatial_passes = std::max(state->spatial_iteration_count, 0);
  const std::int32_t temporal_passes = std::max(state->temporal_iteration_count, 0);
  const std::int32_t passes = spatial_passes + temporal_passes;
  // The flag is cleared only by a call that runs temporal passes. After calls with spatial passes
  // alone the past planes are already filled, yet the first temporal call still replaces them with
  // its own spatial result.
  const bool past_from_spatial_result = state->first_frame != 0 && temporal_passes >= 1;
  if (past_from_spatial_result) state->first_frame = 0;
  // Without passes the input is both the result and the next past frame; first_frame stays as it
  // was.
  if (passes == 0) {
    std::copy_n(in_i, count, out_i);
    std::copy_n(in_q, count, out_q);
    state->past_i.assign(in_i, in_i + count);
    state->past_q.assign(in_q, in_q + count);
    return;
  }
  // Starting on the output planes after an odd number of passes ends there
  // too, so the result needs no copy.
  const bool start_on_output = passes % 2 == 1;
  anisotropic_pass pass{in_i, in_q, state->past_i.data(), state->past_q.data(),
                        start_on_output ? out_i : state->work_i.data(),
                        start_on_output ? out_q : state->work_q.data(), nullptr, nullptr, state->width,
                        state->height, 0.0f, 0.0f, state->scratch.data(), 0, state->height};
  for (std::int32_t k = 0; k < passes; ++k) {
    const bool temporal_pass = k >= spatial_passes;
    if (k == spatial_passes && past_from_spatial_result) {
      // The first call that runs temporal passes compares the frame with
      // its own spatial result.
      state->past_i.assign(pass.source_i, pass.source_i + count);
      state->past_q.assign(pass.source_q, pass.source_q + count);
    }
    // The last pass may be a spatial one, so the past planes are renewed even when no temporal
    // pass runs.
    if (k == passes - 1) {
      // Into the spare planes, which no band reads, so that each band
      // copies its own rows while the others still read the past planes.
      pass.copy_i = state->spare_i.data();
      pass.copy_q = state->spare_q.data();
    }
    pass.slope = temporal_pass ? state->temporal_sigma_slope : state->spatial_sigma_slope;
    pass.intercept = temporal_pass ? state->temporal_sigma_y_intercept : state->spatial_sigma_y_intercept;
    run_pass_in_bands(*state, pass, temporal_pass ? temporal : spatial);
    // The planes just written become the source and the other pair the destination, so a pass
    // never writes the planes it reads. The input planes are read by pass 0 alone.
    pass.source_i = pass.destination_i;
    pass.source_q = pass.destination_q;
    const bool wrote_output = pass.destination_i == out_i;
    pass.destination_i = wrote_output ? state->work_i.data() : out_i;
    pass.destination_q = wrote_output ? state->work_q.data() : out_q;
  }
  // Only after the last pass may the fresh copy take the place of the past planes, since its bands
  // read them until then. The old past planes become the spare ones that the next call overwrites.
  state->past_i.swap(state->spare_i);
  state->past_q.swap(state->spare_q);
}

tsfilter_status_t anisotropic_diffusion_scalar(tsfilter_anisotropic_diffusion_state* state, const float* in_i,
                                               const float* in_q, float* out_i, float* out_q) {
  run_anisotropic_diffusion(state, in_i, in_q, out_i, out_q, spatial_scalar_kernel, temporal_scalar_kernel);
  return TSFILTER_SUCCESS;
}

namespace {

const anisotropic_diffusion_kernels& vector_kernels_of(const tsfilter_anisotropic_diffusion_state& state) {
  return vector_kernels(*state.context, anisotropic_diffusion_sse_kernels, anisotropic_diffusion_avx2_kernels);
}

}  // namespace

tsfilter_status_t anisotropic_diffusion_sse_nonnegative(tsfilter_anisotropic_diffusion_state* state,
                                                        const float* in_i, const float* in_q, float* out_i,
                                                        float* out_q) {
  const anisotropic_diffusion_kernels& kernels = vector_kernels_of(*state);
  return run_sse_driver(state, in_i, in_q, out_i, out_q, kernels.spatial_nonnegative, kernels.temporal_nonnegative);
}

tsfilter_status_t anisotropic_diffusion_sse_general(tsfilter_anisotropic_diffusion_state* state,
                                                    const float* in_i, const float* in_q, float* out_i,
                                                    float* out_q) {
  const anisotropic_diffusion_kernels& kernels = vector_kernels_of(*state);
  return run_sse_driver(state, in_i, in_q, out_i, out_q, kernels.spatial_general, kernels.temporal_general);
}

tsfilter_status_t anisotropic_diffusion_sse(tsfilter_anisotropic_diffusion_state* state, const float* in_i,
                                            const float* in_q, float* out_i, float* out_q) {
  // With a positive intercept, slopes of 0 or more give every centre a positive sigma, so the
  // kernels can omit that test. A slope of -0.05 with intercept 5 gives sigma -1 at |I| + |Q| =
  // 120, which needs the general kernels. A NaN slope fails the comparison and also takes the
  // general ones.
  const bool nonnegative = state->spatial_sigma_slope >= 0.0f && state->temporal_sigma_slope >= 0.0f;
  return nonnegative ? anisotropic_diffusion_sse_nonnegative(state, in_i, in_q, out_i, out_q)
                     : anisotropic_diffusion_sse_general(state, in_i, in_q, out_i, out_q);
}

}  // namespace tessera::filter

using namespace tessera::filter;

tsfilter_anisotropic_diffusion_state_t* tsfilter_anisotropic_diffusion_create(tsfilter_context_t context) {
  return create_state<tsfilter_anisotropic_diffusion_state>(
      context, [](tsfilter_anisotropic_diffusion_state& state, std::size_t count) {
        for (auto* plane : {&state.past_i, &state.past_q, &state.spare_i, &state.spare_q, &state.work_i, &state.work_q})
          plane->resize(count);
        // Recorded so that each pass can tell whether the runner still fits this scratch.
        state.scratch_slots = tessera::slot_count(state.context->band_runner);
        state.scratch.resize(anisotropic_diffusion_scratch_size(state.width) *
                             static_cast<std::size_t>(state.scratch_slots));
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
  // All six parameters are overwritten on each accepted call, so the defaults in the state record
  // never affect a call made through here.
  state->spatial_iteration_count = spatial_iteration_count;
  state->temporal_iteration_count = temporal_iteration_count;
  state->spatial_sigma_slope = spatial_sigma_slope;
  state->spatial_sigma_y_intercept = spatial_sigma_y_intercept;
  state->temporal_sigma_slope = temporal_sigma_slope;
  state->temporal_sigma_y_intercept = temporal_sigma_y_intercept;
  // Alignment plays no part in this choice: on the vector path, planes that are not 16-byte
  // aligned make the call fail with TSFILTER_UNALIGNED_BUFFER instead of moving it to the portable
  // kernels.
  const bool vector = state->context->simd_enabled != 0 && sse_kernels_take(*state);
  const tsfilter_status_t status = vector ? anisotropic_diffusion_sse(state, in_i, in_q, out_i, out_q)
                                          : anisotropic_diffusion_scalar(state, in_i, in_q, out_i, out_q);
  if (status != TSFILTER_SUCCESS) return refuse(entry, status);
  // Set only after success, so a refused call leaves the form of the last completed one.
  state->context->last_form = vector ? state->context->simd_form : TSFILTER_FORM_PORTABLE;
  return status;
}
