/*
 * Portable kernels of the epsilon filter and the thin stage functions that feed them from the
 * state. The presmoothing kernel fills the guide planes, the spatial kernel averages neighbours
 * whose guide values lie close to the centre's, and the temporal kernel averages matching pixels
 * of the past planes into the current one. In the latter two, the centre's level selects the
 * allowed difference from a noise table. epsilon_filter_scalar hands the three stages to
 * run_epsilon_filter, which decides which run and where results go.
 */
#include <algorithm>
#include <cmath>

#include "epsilon_internal.h"

namespace tessera::filter {

namespace {

// The window of half-width h around (r, c), clipped to the image.
struct window_bounds {
  // Both ends are inclusive, so the loops over a window use <=.
  std::int64_t row_begin, row_end, column_begin, column_end;
};

// Near a border the window shrinks and no pixel is repeated: at (0, 0) with half-width 3 it holds
// 16 pixels instead of 49. The kernels therefore divide by what they counted, not by a fixed
// window size.
window_bounds clipped_window(std::int64_t r, std::int64_t c, std::int64_t half, std::int64_t width,
                             std::int64_t height) {
  return {std::max<std::int64_t>(r - half, 0), std::min<std::int64_t>(r + half, height - 1),
          std::max<std::int64_t>(c - half, 0), std::min<std::int64_t>(c + half, width - 1)};
}

// A tap below 1 behaves as 1; even taps use the next odd window.
std::int64_t half_width(std::int32_t tap_size) { return std::max<std::int32_t>(tap_size, 1) / 2; }

}  // namespace

// Smooths both planes with a 3 x 3 weighted mean, leaving out neighbours at or above the
// pass-through level so that they do not bleed into ordinary pixels around them.
void epsilon_presmooth(std::int32_t width, std::int32_t height, const float* in_i, const float* in_q,
                       float* guide_i, float* guide_q) {
  static constexpr float weights[3][3] = {{1.0f, 2.0f, 1.0f}, {2.0f, 4.0f, 2.0f}, {1.0f, 2.0f, 1.0f}};
  const std::int64_t w = width;
  const std::int64_t h = height;
  for (std::int64_t r = 0; r < h; ++r) {
    for (std::int64_t c = 0; c < w; ++c) {
      const std::int64_t k = r * w + c;
      // A pass-through pixel enters the guide unsmoothed and keeps its large value.
      if (in_i[k] >= TSFILTER_PASS_THROUGH_LEVEL) {
        guide_i[k] = in_i[k];
        guide_q[k] = in_q[k];
        continue;
      }
      float total = 0.0f;
      // Negative zero is the true neutral element of float addition: starting from +0.0 would turn
      // a sum of only negative zeros into a positive one.
      float sum_i = -0.0f;
      float sum_q = -0.0f;
      const window_bounds window = clipped_window(r, c, 1, w, h);
      for (std::int64_t rr = window.row_begin; rr <= window.row_end; ++rr) {
        for (std::int64_t cc = window.column_begin; cc <= window.column_end; ++cc) {
          const std::int64_t n = rr * w + cc;
          // The negated test also drops a neighbour whose first value is NaN, which a plain >=
          // would let through.
          if (!(in_i[n] < TSFILTER_PASS_THROUGH_LEVEL)) continue;
          const float weight = weights[rr - r + 1][cc - c + 1];
          total += weight;
          sum_i += weight * in_i[n];
          sum_q += weight * in_q[n];
        }
      }
      // Divides by the weights really used: 16 inside the image, 12 on an edge and 9 in a corner
      // when no neighbour was left out.
      const float inverse = 1.0f / total;
      guide_i[k] = inverse * sum_i;
      guide_q[k] = inverse * sum_q;
    }
  }
}

// Fills only the given half-open range of rows and columns, but windows are clipped to the whole
// image, so computing an image in pieces gives the same values as computing it at once. The
// destination must not be a plane being read, since later windows still need the unfiltered
// values.
void epsilon_spatial_kernel(const float* in_i, const float* in_q, std::int32_t width, std::int32_t height,
                            std::int32_t column_begin, std::int32_t column_end, std::int32_t row_begin,
                            std::int32_t row_end, std::int32_t tap_size, float* destination_i,
                            float* destination_q, const float* guide_i, const float* guide_q,
                            std::int32_t verylow_threshold, std::uint8_t gaussian, const float* noise_table) {
  // The flag changes only what is averaged, the raw input or the smoothed guide. Similarity is
  // judged on the guide either way.
  const float* source_i = gaussian != 0 ? guide_i : in_i;
  const float* source_q = gaussian != 0 ? guide_q : in_q;
  const std::int64_t w = width;
  const std::int64_t half = half_width(tap_size);
  for (std::int64_t r = row_begin; r < row_end; ++r) {
    for (std::int64_t c = column_begin; c < column_end; ++c) {
      const std::int64_t k = r * w + c;
      const float g_i = guide_i[k];
      const float g_q = guide_q[k];
      // One threshold for the whole window, taken from the centre's level. Above the filled part
      // of the table it is 0, so only neighbours with exactly equal guide values join the average.
      const float epsilon = noise_table[epsilon_level(g_i, g_q, verylow_threshold)];
      std::int32_t count = 0;
      float sum_i = -0.0f;
      float sum_q = -0.0f;
      const window_bounds window = clipped_window(r, c, half, w, height);
      for (std::int64_t rr = window.row_begin; rr <= window.row_end; ++rr) {
        for (std::int64_t cc = window.column_begin; cc <= window.column_end; ++cc) {
          const std::int64_t n = rr * w + cc;
          // The centre always counts, at its place in the window order.
          const bool matches =
              n == k || epsilon >= std::fabs(g_i - guide_i[n]) + std::fabs(g_q - guide_q[n]);
          // The distance is the sum of the absolute differences in both planes. With a threshold
          // of 7.09, differences of 3 and 2 match, while 5 and 3 do not. A NaN distance fails the
          // comparison, so such a neighbour is left out.
          if (!matches) continue;
          ++count;
          sum_i += source_i[n];
          sum_q += source_q[n];
        }
      }
      // The count is at least 1, because the centre is accepted without the comparison.
      const float inverse = 1.0f / static_cast<float>(count);
      destination_i[k] = inverse * sum_i;
      destination_q[k] = inverse * sum_q;
    }
  }
}

// Compares each current pixel with a window of the past planes around the same position. The past
// planes are only read here; the driver updates them after the stage.
void epsilon_temporal_kernel(const float* current_i, const float* current_q, const float* past_i,
                             const float* past_q, std::int32_t width, std::int32_t height, std::int32_t tap_size,
                             float* out_i, float* out_q, std::int32_t verylow_threshold,
                             std::uint8_t return_rate_enable, float return_rate, const float* noise_table) {
  const std::int64_t w = width;
  const std::int64_t h = height;
  const std::int64_t half = half_width(tap_size);
  for (std::int64_t r = 0; r < h; ++r) {
    for (std::int64_t c = 0; c < w; ++c) {
      const std::int64_t k = r * w + c;
      const float c_i = current_i[k];
      const float c_q = current_q[k];
      // The level comes from the current values themselves, not from the guide planes as in the
      // spatial kernel.
      const float epsilon = noise_table[epsilon_level(c_i, c_q, verylow_threshold)];
      // The current pixel is counted up front, as the window below covers past pixels only.
      std::int32_t count = 1;
      float sum_i = c_i;
      float sum_q = c_q;
      const window_bounds window = clipped_window(r, c, half, w, h);
      for (std::int64_t rr = window.row_begin; rr <= window.row_end; ++rr) {
        for (std::int64_t cc = window.column_begin; cc <= window.column_end; ++cc) {
          const std::int64_t n = rr * w + cc;
          if (!(epsilon >= std::fabs(c_i - past_i[n]) + std::fabs(c_q - past_q[n]))) continue;
          ++count;
          sum_i += past_i[n];
          sum_q += past_q[n];
        }
      }
      // Blends the mean of the matching past pixels with the current value. For a current 10,
      // matches 12 and 14 and a rate of 0.5, the past mean is (36 - 10) / 2 = 13 and the result
      // 11.5. The test for count 1 prevents a division by zero when nothing matched.
      if (count != 1 && return_rate_enable != 0) {
        const float inverse = 1.0f / static_cast<float>(count - 1);
        out_i[k] = (sum_i - c_i) * inverse * return_rate + (1.0f - return_rate) * c_i;
        out_q[k] = (sum_q - c_q) * inverse * return_rate + (1.0f - return_rate) * c_q;
      } else {
        // Plain mean with the current pixel included: 12 for the same numbers. With no match the
        // count is 1 and the current value passes through.
        const float inverse = 1.0f / static_cast<float>(count);
        out_i[k] = inverse * sum_i;
        out_q[k] = inverse * sum_q;
      }
    }
  }
}

void epsilon_presmooth_stage_scalar(const tsfilter_epsilon_state& state, const epsilon_planes& planes) {
  epsilon_presmooth(state.width, state.height, planes.in_i, planes.in_q, planes.guide_i, planes.guide_q);
}

// Covers the whole image in one call. The destination is chosen by the driver: the work planes if
// the temporal stage follows, otherwise the output.
void epsilon_spatial_stage_scalar(const tsfilter_epsilon_state& state, const epsilon_planes& planes,
                                  float* destination_i, float* destination_q) {
  const epsilon_parameters& p = state.parameters;
  epsilon_spatial_kernel(planes.in_i, planes.in_q, state.width, state.height, 0, state.width, 0, state.height,
                         p.spatial.tap_size, destination_i, destination_q, planes.guide_i, planes.guide_q,
                         p.spatial.verylow_threshold, p.spatial_gaussian_enable, state.spatial_noise_table);
}

// Takes its current frame from the work planes, which the driver has filled with the spatial
// result or, with that stage off, a copy of the input.
void epsilon_temporal_stage_scalar(const tsfilter_epsilon_state& state, const epsilon_planes& planes) {
  const epsilon_parameters& p = state.parameters;
  epsilon_temporal_kernel(planes.work_i, planes.work_q, planes.past_i, planes.past_q, state.width, state.height,
                          p.temporal.tap_size, planes.out_i, planes.out_q, p.temporal.verylow_threshold,
                          p.temporal_return_rate_enable, p.temporal_return_rate, state.temporal_noise_table);
}

// Checks nothing itself: pointers, size and parameters must have been validated and stored in the
// state by the caller, as tsfilter_epsilon_filter does.
tsfilter_status_t epsilon_filter_scalar(tsfilter_epsilon_state* state, const float* in_i, const float* in_q,
                                        float* out_i, float* out_q) {
  // The runners are listed in the member order of epsilon_stage_runners. The spatial one has its
  // own signature, but swapping the other two would still compile.
  run_epsilon_filter(state, epsilon_state_planes(state, in_i, in_q, out_i, out_q),
                     {epsilon_presmooth_stage_scalar, epsilon_spatial_stage_scalar, epsilon_temporal_stage_scalar});
  return TSFILTER_SUCCESS;
}

}  // namespace tessera::filter
