#pragma once

// The constants of dealiasing one configuration, shared by the portable and
// the SIMD forms of the pixel loop: plain values only, so that the AVX2
// object reads them without code of its own.

#include <cstdint>

namespace tessera {

struct dealias_setup {
  // The turns of the two frequencies (see dealias_turns).
  std::int32_t m = 0;
  std::int32_t n = 0;
  std::int32_t k = 0;
  bool forced = false;
  float lower = 0.0f;
  float upper = 0.0f;
  float a = 0.0f;
  float g = 0.0f;
  float l = 0.0f;
  float u = 0.0f;
  float v_inv = 0.0f;
  float w2 = 0.0f;
  float range_mm = 0.0f;
  // With one low turn, how the dealiased depth is held against the low one.
  std::uint32_t cancel_mode = 0;
  float cancel_offset = 0.0f;
  float cancel_ratio = 0.0f;
  float diff_low_limit = 0.0f;
  float diff_high_limit = 0.0f;
  float blend_high_ratio = 0.0f;
  float blend_low_ratio = 0.0f;
};

// The planes dealias_depth reads and writes.
struct dealias_planes {
  const std::uint16_t* depth0;
  const std::uint16_t* depth1;
  const float* squared_amplitude0;
  const float* squared_amplitude1;
  const std::uint16_t* confidence0;
  const std::uint16_t* confidence1;
  std::uint16_t* dealiased_phase;
  std::uint16_t* confidence;
};

}  // namespace tessera
