/*
 * Computes the portable form of both diffusion stages, one pixel at a time. For each valid centre,
 * diffuse derives a sigma from its magnitude, add_window accumulates the weighted neighbours, and
 * the quotient of the sums becomes the new value. The stages differ in just two things: the planes
 * the neighbours come from and the sums they start with. Source and destination must be separate
 * planes, because later pixels still read the unfiltered neighbours.
 */
#include <cmath>

#include "anisotropic_diffusion_internal.h"

namespace tessera::filter {

namespace {

struct window_sums {
  float weight;
  float i;
  float q;
};

float conductance(float sigma, float c_i, float c_q, float n_i, float n_q) {
  const float d = std::fabs(c_i - n_i) + std::fabs(c_q - n_q);
  return sigma / (d * d + sigma);
}

// Adds the valid pixels of the window around (x, y) in the neighbour planes.
void add_window(window_sums& sums, const float* n_i, const float* n_q, std::int64_t width, std::int64_t height,
                std::int64_t x, std::int64_t y, std::int64_t radius, float sigma, float c_i, float c_q) {
  for (std::int64_t yy = y - radius; yy <= y + radius; ++yy) {
    // Positions outside the plane are left out, not replaced, so a corner window has 4 pixels
    // instead of 9.
    if (yy < 0 || yy >= height) continue;
    for (std::int64_t xx = x - radius; xx <= x + radius; ++xx) {
      if (xx < 0 || xx >= width) continue;
      const std::int64_t k = yy * width + xx;
      if (n_i[k] >= TSFILTER_PASS_THROUGH_LEVEL) continue;
      const float w = conductance(sigma, c_i, c_q, n_i[k], n_q[k]);
      sums.weight += w;
      sums.i += w * n_i[k];
      sums.q += w * n_q[k];
    }
  }
}

// Runs the per-pixel rule shared by both scalar kernels: invalid centres
// and non-positive sigmas keep their values, the others take the window
// mean that `start` and the neighbour planes give.
template <class Start>
void diffuse(const float* source_i, const float* source_q, const float* neighbour_i, const float* neighbour_q,
             std::int32_t width, std::int32_t height, std::int32_t window_size, float slope, float intercept,
             float* destination_i, float* destination_q, std::int32_t first_row, std::int32_t end_row,
             Start start) {
  const std::int64_t w = width;
  const std::int64_t h = height;
  const std::int64_t radius = window_size / 2;
  const std::int64_t end = end_row < 0 ? h : end_row;
  for (std::int64_t y = first_row; y < end; ++y) {
    for (std::int64_t x = 0; x < w; ++x) {
      const std::int64_t k = y * w + x;
      const float c_i = source_i[k];
      const float c_q = source_q[k];
      // Written first, so that each early exit below leaves the centre unchanged.
      destination_i[k] = c_i;
      destination_q[k] = c_q;
      if (c_i >= TSFILTER_PASS_THROUGH_LEVEL) continue;
      // Brighter centres tolerate larger differences when the slope is positive: slope 0.05 and
      // intercept 5 give sigma 10 at |I| + |Q| = 100.
      const float sigma = (std::fabs(c_i) + std::fabs(c_q)) * slope + intercept;
      if (sigma <= 0.0f) continue;
      window_sums sums = start(c_i, c_q);
      add_window(sums, neighbour_i, neighbour_q, w, h, x, y, radius, sigma, c_i, c_q);
      // Also false for a NaN weight, which leaves the centre's own value in place.
      if (sums.weight > 0.0f) {
        destination_i[k] = sums.i / sums.weight;
        destination_q[k] = sums.q / sums.weight;
      }
    }
  }
}

}  // namespace

void anisotropic_diffusion_spatial_scalar(const float* source_i, const float* source_q, std::int32_t width,
                                          std::int32_t height, std::int32_t window_size, float slope,
                                          float intercept, float* destination_i, float* destination_q,
                                          std::int32_t first_row, std::int32_t end_row) {
  // The sums start at zero because the window in the source planes includes the centre itself,
  // which adds its own weight of 1.
  diffuse(source_i, source_q, source_i, source_q, width, height, window_size, slope, intercept, destination_i,
          destination_q, first_row, end_row, [](float, float) { return window_sums{0.0f, 0.0f, 0.0f}; });
}

void anisotropic_diffusion_temporal_scalar(const float* source_i, const float* source_q, const float* past_i,
                                           const float* past_q, std::int32_t width, std::int32_t height,
                                           std::int32_t window_size, float slope, float intercept,
                                           float* destination_i, float* destination_q, std::int32_t first_row,
                                           std::int32_t end_row) {
  // The past window does not hold the current centre, so it enters here with weight 1; if every
  // past neighbour is invalid, the pixel keeps its value.
  diffuse(source_i, source_q, past_i, past_q, width, height, window_size, slope, intercept, destination_i,
          destination_q, first_row, end_row, [](float c_i, float c_q) { return window_sums{1.0f, c_i, c_q}; });
}

}  // namespace tessera::filter
