#pragma once

// The SSE4.1 cyclic-error table generators (sse_cyclic_tables.cpp); the
// per-frame SSE kernels are in sse_blocks.cpp.

#include <smmintrin.h>

#include "phasekit_kernels.h"

namespace tessera::phasekit::sse {

void direct_cyclic_table(std::int16_t* table, const float* coefficients);
void indirect_cyclic_table(std::int16_t* table, const float* coefficients);

inline void store4x16(void* p, __m128i v) { _mm_storel_epi64(static_cast<__m128i*>(p), v); }

}  // namespace tessera::phasekit::sse
