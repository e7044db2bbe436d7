// The SIMD path of the epsilon filter: which calls may take it, and the
// driver that runs the stage functions of the context's vector form by tap
// size.

#include <cstdio>

#include "epsilon_internal.h"

namespace tessera::filter {

namespace {

// Decides whether a call fits the vector kernels and runs them. The entry point hands three stage
// functions to the shared driver, and each takes the kernel table chosen for the context and
// indexes it by tap size. A tap size without a kernel is reported on stdout and goes to the scalar
// stage. The stage functions do not check the image shape, so epsilon_simd_takes has to hold
// first.
bool is_window_tap(std::int32_t tap_size) {
  return tap_size == 3 || tap_size == 5 || tap_size == 7 || tap_size == 9;
}

void report_unsupported_tap() {
  std::fputs("this filter size is not surpported\n", stdout);
  std::fflush(stdout);
}

const epsilon_kernels& kernels_of(const tsfilter_epsilon_state& state) {
  return vector_kernels(*state.context, epsilon_sse_kernels, epsilon_avx2_kernels);
}

void presmooth_stage_simd(const tsfilter_epsilon_state& state, const epsilon_planes& planes) {
  kernels_of(state).presmooth(state.width, state.height, planes.in_i, planes.in_q, planes.guide_i, planes.guide_q);
}

void spatial_stage_simd(const tsfilter_epsilon_state& state, const epsilon_planes& planes, float* destination_i,
                        float* destination_q) {
  const epsilon_parameters& p = state.parameters;
  const epsilon_kernels& kernels = kernels_of(state);
  // With the Gaussian enabled the guide planes are averaged too; otherwise they only decide the
  // matches and the input is averaged.
  const float* source_i = p.spatial_gaussian_enable != 0 ? planes.guide_i : planes.in_i;
  const float* source_q = p.spatial_gaussian_enable != 0 ? planes.guide_q : planes.in_q;
  if (p.spatial.tap_size == 1) {
    kernels.spatial_tap1(source_i, source_q, state.width, state.height, destination_i, destination_q);
  } else if (is_window_tap(p.spatial.tap_size)) {
    // Taps 3, 5, 7 and 9 map to entries 0 to 3.
    kernels.spatial[(p.spatial.tap_size - 3) / 2](source_i, source_q, state.width, state.height, destination_i,
                                                  destination_q, planes.guide_i, planes.guide_q,
                                                  p.spatial.verylow_threshold, state.spatial_noise_table);
  } else {
    report_unsupported_tap();
    epsilon_spatial_stage_scalar(state, planes, destination_i, destination_q);
  }
}

void temporal_stage_simd(const tsfilter_epsilon_state& state, const epsilon_planes& planes) {
  const epsilon_parameters& p = state.parameters;
  if (p.temporal.tap_size != 1 && !is_window_tap(p.temporal.tap_size)) {
    report_unsupported_tap();
    epsilon_temporal_stage_scalar(state, planes);
    return;
  }
  // This table also holds tap 1, so 1 maps to entry 0, 3 to 1 and 9 to 4.
  kernels_of(state).temporal[(p.temporal.tap_size - 1) / 2](
      planes.work_i, planes.work_q, planes.past_i, planes.past_q, state.width, state.height, planes.out_i,
      planes.out_q, p.temporal.verylow_threshold, p.temporal_return_rate_enable, p.temporal_return_rate,
      state.temporal_noise_table);
}

}  // namespace

bool epsilon_simd_takes(const tsfilter_epsilon_state& state, const float* out_i, const float* out_q) {
  const epsilon_parameters& p = state.parameters;
  // A window stage handles the top and bottom tap / 2 rows apart, and the two groups must not
  // overlap: tap 9 needs 4 + 4 = 8 rows. An unsupported tap passes, since its stage is scalar.
  const auto rows_fit = [&](std::uint8_t process, std::int32_t tap_size) {
    return process == 0 || !is_window_tap(tap_size) || state.height >= tap_size - 1;
  };
  // A width that is a multiple of 4 keeps every row start 16-byte aligned when the plane is.
  // Pre-smoothing handles the first and last rows separately, hence two rows at least.
  return state.width % 4 == 0 && state.width >= 8 && state.height >= 2 && is_aligned16(out_i) &&
         is_aligned16(out_q) && rows_fit(p.spatial_process, p.spatial.tap_size) &&
         rows_fit(p.temporal_process, p.temporal.tap_size);
}

tsfilter_status_t epsilon_filter_simd(tsfilter_epsilon_state* state, const float* in_i, const float* in_q,
                                      float* out_i, float* out_q) {
  // Every stage that writes with streaming stores ends with a store fence,
  // so the planes are ordered before the caller hands them on.
  run_epsilon_filter(state, epsilon_state_planes(state, in_i, in_q, out_i, out_q),
                     {presmooth_stage_simd, spatial_stage_simd, temporal_stage_simd});
  return TSFILTER_SUCCESS;
}

}  // namespace tessera::filter
