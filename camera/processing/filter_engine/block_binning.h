#pragma once

// Binning of the I/Q planes in blocks of num_h x num_v pixels, and the
// binning temporal filter that blends each block with its past.

#include <cstdint>

#include "engine_states.h"

namespace tessera {

struct binning_plane_set {
  std::uint64_t width;
  std::uint64_t height;
  const float* class_i;  // the plane whose markers classify the pixels
  const float* i;
  const float* q;
  float* i_out;  // may be i
  float* q_out;  // may be q
};

// Every pixel of a block gets the mean I and Q of its valid pixels, or a
// marker when invalid or saturated pixels outnumber them (32767.0 on a
// tie). Returns 0, or 4 (nothing written) when a factor is below 1 or does
// not divide the image.
std::int32_t bin_blocks(const binning_plane_set& planes, std::int32_t num_h, std::int32_t num_v);

// Blends each block's top-left I/Q with its past, by a weight of their
// difference scaled by scale_factor, and gives the whole block the result;
// the first frame after a (re)build passes through and becomes the past.
// In place on i/q of width x height; the factors divide the image.
void filter_binning_temporal(binning_temporal_state& state, float* i, float* q, std::uint64_t width,
                             std::uint64_t height, std::int32_t num_h, std::int32_t num_v, float scale_factor);

}  // namespace tessera
