#pragma once

// The SSE4.1 kernels, gathered into a kernel_set by sse_kernels.cpp. Each
// handles any n with unaligned loads and stores and finishes the tail with the
// per-pixel rules of pixel_rules.h.

#include <smmintrin.h>

#include "phasekit_kernels.h"

namespace tessera::phasekit::sse {

void quads16_to_iq(const std::uint8_t* const c[4], std::int16_t* i, std::int16_t* q, std::size_t n);
void quads24_to_iq(const std::uint8_t* const c[4], std::int16_t* i, std::int16_t* q, int bits, std::int16_t margin,
                   std::size_t n);
void iq_to_phase(const std::int16_t* i, const std::int16_t* q, std::uint16_t* phase, std::uint16_t* confidence,
                 std::int16_t threshold, std::size_t n);
void add_phase_offset(const std::uint16_t* in, std::uint16_t* out, std::int32_t offset, std::size_t n);
void gradient_correction(const std::uint16_t* in, const std::int16_t* map, std::uint16_t* out, std::size_t n);
void parallax_correction(const std::uint16_t* in, std::uint16_t* out, const phasekit_parallax_t& record,
                         const std::int16_t* field, std::size_t n);
void depth_int16(const std::uint16_t* phase, const std::int16_t* field_z, std::int16_t* depth, std::size_t n);
void vertices_int16(const std::uint16_t* phase, const std::int16_t* field, std::int16_t* vertices, std::size_t n);
void depth_float(const std::uint16_t* phase, const float* field_z, float* depth, std::size_t n);
void vertices_float(const std::uint16_t* phase, const float* field, float* vertices, std::size_t n);
void direct_cyclic_table(std::int16_t* table, const float* coefficients);
void indirect_cyclic_table(std::int16_t* table, const float* coefficients);

inline __m128i load8(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }
inline __m128i load4x16(const void* p) { return _mm_loadl_epi64(static_cast<const __m128i*>(p)); }
inline void store8(void* p, __m128i v) { _mm_storeu_si128(static_cast<__m128i*>(p), v); }
inline void store4x16(void* p, __m128i v) { _mm_storel_epi64(static_cast<__m128i*>(p), v); }

// Lanes of a 16-bit phase vector at or above 32768 (codes).
inline __m128i code_lanes16(__m128i phase) { return _mm_srai_epi16(phase, 15); }

}  // namespace tessera::phasekit::sse
