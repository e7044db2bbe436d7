#pragma once

// The chain's steps on the float confidence plane: confidence sharpening
// over a summed-area table, the confidence filter that rejects depth by
// confidence and reflectance, and the closing confidence scaling.

#include <cstdint>

#include "engine_states.h"
#include "filter_preset.h"
#include "iq_depth_conversions.h"

namespace tessera {

struct sharpening_parameters {
  std::int32_t kernel_size;
  std::int32_t min_confidence;
  std::int32_t max_confidence;
  float strength;
  std::int32_t max_distance;
};

// Raises each pixel nearer than max_distance by how much its clamped
// confidence exceeds the mean of its kernel_size box (clipped at the image
// border), divided by strength; never below 0.
void sharpen_confidence(float* confidence, const std::uint16_t* depth, sharpening_state& state,
                        const sharpening_parameters& parameters);

// The confidence group after the adaptive factors, and the codes the filter
// writes (all the invalid value when categorization is off).
struct confidence_filter_parameters {
  float min_confidence;
  float min_reflectance_confidence;
  float min_reflectance;
  float max_reflectance;
  float min_dark_pixel_distance;
  float min_dark_pixel_confidence;
  std::uint16_t low_confidence_code;
  std::uint16_t high_reflectance_code;
  std::uint16_t dark_pixel_code;
};

confidence_filter_parameters make_confidence_filter_parameters(const filter_preset_t& preset, float min_factor,
                                                               float max_factor, std::uint16_t invalid_value);

// Rejects valid depths (below 32001) by low confidence, high reflectance
// (c d^2 1e-6) or as dark pixels; writes only the depth plane.
void filter_by_confidence(std::uint16_t* depth, const float* confidence, std::size_t count,
                          const confidence_filter_parameters& parameters, simd_form form);

// confidence := min(confidence * scale, 32767) in place, and its rounded
// 16-bit value into `out`.
void scale_confidence(float* confidence, std::uint16_t* out, std::size_t count, float scale_factor, simd_form form);

}  // namespace tessera
