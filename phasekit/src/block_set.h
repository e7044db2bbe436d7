#pragma once

// The SIMD blocks of the per-frame kernels in one form (SSE4.1 or AVX2). Each
// handles the leading whole blocks of its lane width and answers how many
// pixels that is; kernel_forms.cpp finishes the rest with the per-pixel rules.

#include <cstddef>
#include <cstdint>

#include "pixel_rules.h"

namespace tessera::phasekit {

struct block_set {
  std::size_t (*quads16_to_iq)(const std::uint8_t* const c[4], std::int16_t* i, std::int16_t* q, std::size_t n);
  std::size_t (*quads24_to_iq)(const std::uint8_t* const c[4], std::int16_t* i, std::int16_t* q,
                               const quad24_rule& rule, std::size_t n);
  std::size_t (*iq_to_phase)(const std::int16_t* i, const std::int16_t* q, std::uint16_t* phase,
                             std::uint16_t* confidence, std::int16_t threshold, std::size_t n);
  std::size_t (*add_phase_offset)(const std::uint16_t* in, std::uint16_t* out, std::uint16_t reduced_offset,
                                  std::size_t n);
  std::size_t (*gradient_correction)(const std::uint16_t* in, const std::int16_t* map, std::uint16_t* out,
                                     std::size_t n);
  std::size_t (*cyclic_correction)(const std::uint16_t* in, std::uint16_t* out, const std::int16_t* table,
                                   std::size_t n);
  std::size_t (*parallax_correction)(const std::uint16_t* in, std::uint16_t* out, const parallax_rule& rule,
                                     const std::int16_t* field, std::size_t n);
  std::size_t (*depth_int16)(const std::uint16_t* phase, const std::int16_t* field_z, std::int16_t* depth,
                             std::size_t n);
  std::size_t (*vertices_int16)(const std::uint16_t* phase, const std::int16_t* field, std::int16_t* vertices,
                                std::size_t n);
  std::size_t (*depth_float)(const std::uint16_t* phase, const float* field_z, float* depth, std::size_t n);
  std::size_t (*vertices_float)(const std::uint16_t* phase, const float* field, float* vertices, std::size_t n);
};

extern const block_set sse_blocks;   // sse_blocks.cpp
extern const block_set avx2_blocks;  // avx2_blocks.cpp, compiled with -mavx2

}  // namespace tessera::phasekit
