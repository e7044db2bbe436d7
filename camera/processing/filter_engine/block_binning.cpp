#include "block_binning.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tessera {

namespace {

constexpr float binning_invalid_marker = 32766.0f;
constexpr float binning_saturated_marker = 32767.0f;

template <typename F>
void for_each_block_pixel(std::size_t first, std::uint64_t width, std::int32_t num_h, std::int32_t num_v, F&& f) {
  for (std::int32_t r = 0; r < num_v; ++r) {
    const std::size_t row = first + static_cast<std::size_t>(r) * width;
    for (std::int32_t c = 0; c < num_h; ++c) f(row + static_cast<std::size_t>(c));
  }
}

}  // namespace

std::int32_t bin_blocks(const binning_plane_set& p, std::int32_t num_h, std::int32_t num_v) {
  if (num_h < 1 || num_v < 1 || p.width % static_cast<std::uint64_t>(num_h) != 0 ||
      p.height % static_cast<std::uint64_t>(num_v) != 0) {
    return 4;
  }
  for (std::uint64_t y = 0; y < p.height; y += static_cast<std::uint64_t>(num_v)) {
    for (std::uint64_t x = 0; x < p.width; x += static_cast<std::uint64_t>(num_h)) {
      const std::size_t first = y * p.width + x;
      std::int32_t invalid = 0, saturated = 0, valid = 0;
      float sum_i = 0.0f, sum_q = 0.0f;
      // The sums are complete before the second walk writes anything, and blocks do not overlap,
      // so the outputs may be the input planes themselves.
      for_each_block_pixel(first, p.width, num_h, num_v, [&](std::size_t k) {
        const float marker = p.class_i[k];
        if (marker == binning_invalid_marker) {
          ++invalid;
        } else if (marker == binning_saturated_marker) {
          ++saturated;
        } else {
          ++valid;
          sum_i += p.i[k];
          sum_q += p.q[k];
        }
      });
      float block_i, block_q;
      // Valid pixels are compared with each other class separately, not with their sum: 2 valid, 1
      // invalid and 1 saturated still give a mean, while 1 valid, 2 invalid and 1 saturated give
      // 32766. Passing this test also means valid is at least 1, so the divisions below have a
      // nonzero divisor.
      if (valid < saturated || valid < invalid) {
        block_i = block_q = saturated < invalid ? binning_invalid_marker : binning_saturated_marker;
      } else {
        block_i = sum_i / static_cast<float>(valid);
        block_q = sum_q / static_cast<float>(valid);
      }
      for_each_block_pixel(first, p.width, num_h, num_v, [&](std::size_t k) {
        p.i_out[k] = block_i;
        p.q_out[k] = block_q;
      });
    }
  }
  return 0;
}

void filter_binning_temporal(binning_temporal_state& state, float* i, float* q, std::uint64_t width,
                             std::uint64_t height, std::int32_t num_h, std::int32_t num_v, float scale_factor) {
  const std::size_t count = width * height;
  if (state.first_frame) {
    if (count != 0) {
      std::memcpy(state.past_i_plane.data(), i, count * sizeof(float));
      std::memcpy(state.past_q_plane.data(), q, count * sizeof(float));
    }
    state.first_frame = false;
    return;
  }
  float* past_i = state.past_i_plane.data();
  float* past_q = state.past_q_plane.data();
  for (std::uint64_t y = 0; y < height; y += static_cast<std::uint64_t>(num_v)) {
    for (std::uint64_t x = 0; x < width; x += static_cast<std::uint64_t>(num_h)) {
      const std::size_t k = y * width + x;
      const float in_i = i[k];
      const float in_q = q[k];
      // Covers both markers, 32766 and 32767. The past is left alone too, so a block that becomes
      // valid again is blended with its last stored value.
      if (in_i >= binning_invalid_marker) continue;  // the block already holds its input
      const float d = (std::fabs(in_i - past_i[k]) + std::fabs(in_q - past_q[k])) * scale_factor;
      // Only a finite difference in the table's range picks a weight, so
      // that no NaN reaches the index.
      const float w = d >= 0.0f && d < static_cast<float>(binning_temporal_state::weight_count)
                          ? state.weights[static_cast<std::size_t>(d)]
                          : 0.0f;
      // The weight belongs to the past: with w = 0.25, an input of 100 and a past of 200 give 125.
      // With w = 0, as for a difference beyond the table, the input replaces the past outright.
      const float out_i = (1.0f - w) * in_i + w * past_i[k];
      const float out_q = (1.0f - w) * in_q + w * past_q[k];
      past_i[k] = out_i;
      past_q[k] = out_q;
      for_each_block_pixel(k, width, num_h, num_v, [&](std::size_t j) {
        i[j] = out_i;
        q[j] = out_q;
      });
    }
  }
}

}  // namespace tessera
