#pragma once

// The states of the filter engine that its chain steps share: the phase
// tables of the I/Q <-> depth conversions, the bilateral filter's kernel and
// padded plane, confidence sharpening's planes and the binning temporal
// filter's history. Each is built whole aside and then swapped in, so that
// a failed rebuild leaves the engine's state as it was.

#include <cstdint>
#include <vector>

#include "aligned_float_vector.h"
#include "aligned_image.h"

namespace tessera {

// Sine and cosine of k * 2 pi / range for k = 0 .. trunc(range) - 1, with the
// two planes conversion B writes.
struct phase_tables {
  std::uint64_t pixel_count = 0;
  float unambiguous_range = 0.0f;  // millimetres
  aligned_image<float> cos_plane;
  aligned_image<float> sin_plane;
  filter::aligned_float_vector scratch;  // 4 values
  filter::aligned_float_vector sin_table;
  filter::aligned_float_vector cos_table;

  void swap(phase_tables& other) noexcept;
};

// Ranges from 1 mm to 32000 mm: shorter ones give no table entry, and
// depths beyond 32000 mm could not be told from the codes.
bool is_usable_unambiguous_range(float range) noexcept;
// Throws std::length_error ("vector<T> too long") for a range that is not
// usable, std::bad_alloc when memory runs out.
phase_tables make_phase_tables(std::uint64_t pixel_count, float unambiguous_range);

struct bilateral_parameters {
  bool enabled = false;
  std::int32_t kernel_size = 0;
  float spatial_sigma = 0.0f;
  float range_sigma = 0.0f;
};

// True when the two differ in any bit, which is what triggers a rebuild.
bool differ_bitwise(const bilateral_parameters& a, const bilateral_parameters& b) noexcept;

struct bilateral_state {
  // Columns of padding on each side: k / 2 + 9, plus what makes
  // border + width a multiple of 8.
  std::uint32_t border = 0;
  float range_sigma_squared = 0.0f;
  // Offset of tap (r, c) from the centre in the padded plane, row-major.
  std::vector<std::int32_t> tap_offsets;
  std::int32_t half_kernel = 0;
  aligned_image<float> spatial_weights;       // k x k
  aligned_image<std::uint16_t> padded_depth;  // (W + 2 border) x (H + 2 border), 32001 around
  bilateral_parameters parameters;

  void swap(bilateral_state& other) noexcept;
};

// Kernel sizes from 1 to 31 (the presets' check); std::length_error
// otherwise.
bilateral_state make_bilateral_state(std::uint64_t width, std::uint64_t height, const bilateral_parameters& parameters);

struct sharpening_state {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::int32_t count = 0;
  aligned_image<std::uint16_t> clamped_confidence;  // filled 0
  aligned_image<float> summed_area;                 // filled 0.0
};

sharpening_state make_sharpening_state(std::uint64_t width, std::uint64_t height);

struct binning_temporal_state {
  static constexpr std::size_t weight_count = 5000;

  bool first_frame = true;
  float temporal_sigma = 0.0f;
  float blend_ratio = 0.0f;
  aligned_image<float> weights;  // weight_count entries
  aligned_image<float> past_i_plane;
  aligned_image<float> past_q_plane;

  void swap(binning_temporal_state& other) noexcept;
};

// Weight k = exp(k^2 / (-2 sigma^2)) * blend_ratio, k = 0 .. 4999.
binning_temporal_state make_binning_temporal_state(std::uint64_t width, std::uint64_t height, float temporal_sigma,
                                                   float blend_ratio);

}  // namespace tessera
