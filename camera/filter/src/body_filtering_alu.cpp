/*
 * Runs the body filter one pixel at a time, for sizes or contexts the vector path does not take.
 * body_filter_scalar checks the limits and gives run_body_passes a callable that runs
 * body_filter_scalar_pass with the chosen pair of weight functions. Each pass blends a pixel with
 * the weighted mean of its direct neighbours and its past value.
 */
#include <cmath>

#include "body_filtering_internal.h"

namespace tessera::filter {

float mestimator_l2_weight(float, float) { return 1.0f; }

float mestimator_lorentzian_weight(float d, float sigma) {
  const float denominator = d * d + sigma;
  // With sigma = 20, d = 0 gives 1 and d = 10 gives 20 / 120, about 0.17. With sigma = 0 the
  // weight is 1 where d * d is 0 and 0 for other finite values.
  return denominator == 0.0f ? 1.0f : sigma / denominator;
}

void body_filter_scalar_pass(const body_pass_planes& planes, const body_pass_constants& constants,
                             body_weight_function spatial, body_weight_function temporal) {
  const std::int64_t width = planes.width;
  const std::int64_t height = planes.height;
  for (std::int64_t r = 0; r < height; ++r) {
    for (std::int64_t c = 0; c < width; ++c) {
      const std::int64_t k = r * width + c;
      const float c_i = planes.source_i[k];
      const float c_q = planes.source_q[k];
      const float p_i = planes.past_i[k];
      const float p_q = planes.past_q[k];
      // The scale grows with the pixel's own magnitude: slope 2, intercept 10 and the pixel (5, 0)
      // give 20.
      const float sigma_s =
          constants.spatial_sigma_slope * (std::fabs(c_i) + std::fabs(c_q)) + constants.spatial_sigma_y_intercept;
      float total_weight = 0.0f;
      float sum_i = 0.0f;
      float sum_q = 0.0f;
      const auto add_neighbour = [&](std::int64_t n) {
        const float n_i = planes.source_i[n];
        const float n_q = planes.source_q[n];
        const float w = spatial(std::fabs(c_i - n_i) + std::fabs(c_q - n_q), sigma_s);
        total_weight += w;
        sum_i += w * n_i;
        sum_q += w * n_q;
      };
      // Neighbours outside the image add neither value nor weight, so a corner averages just two.
      // The vector kernel adds in this same order.
      if (r > 0) add_neighbour(k - width);
      if (r + 1 < height) add_neighbour(k + width);
      if (c > 0) add_neighbour(k - 1);
      if (c + 1 < width) add_neighbour(k + 1);
      const float d_t = std::fabs(c_i - p_i) + std::fabs(c_q - p_q);
      const float w_t = temporal(d_t, sigma_s * constants.temporal_sigma) * constants.past_weight;
      total_weight += w_t;
      sum_i += w_t * p_i;
      sum_q += w_t * p_q;
      if (total_weight != 0.0f) {
        // A b above 1 overshoots the mean: c = 10, mean 12 and b = 1.5 give -5 + 18 = 13, while
        // the last pass with b = 0.5 gives 11.
        planes.destination_i[k] = constants.one_minus_b * c_i + constants.b * sum_i / total_weight;
        planes.destination_q[k] = constants.one_minus_b * c_q + constants.b * sum_q / total_weight;
      } else {
        planes.destination_i[k] = constants.one_minus_b * c_i;
        planes.destination_q[k] = constants.one_minus_b * c_q;
      }
    }
  }
}

tsfilter_status_t body_filter_scalar(tsfilter_body_state* state, const float* in_i, const float* in_q,
                                     float* out_i, float* out_q, body_weight_function spatial,
                                     body_weight_function temporal) {
  if (state->iteration_count < 2) return TSFILTER_INVALID_PARAMETER;
  if (state->width < 2 || state->height < 2) return TSFILTER_INVALID_PARAMETER;
  run_body_passes(state, in_i, in_q, out_i, out_q,
                  [&](const body_pass_planes& planes, const body_pass_constants& constants) {
                    body_filter_scalar_pass(planes, constants, spatial, temporal);
                  });
  return TSFILTER_SUCCESS;
}

}  // namespace tessera::filter
