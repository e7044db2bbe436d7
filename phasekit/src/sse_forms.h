#pragma once

// The SSE4.1 cyclic-error table generators (sse_cyclic_tables.cpp); the
// per-frame SSE kernels are in sse_blocks.cpp.

#include "phasekit_kernels.h"

namespace tessera::phasekit::sse {

void direct_cyclic_table(std::int16_t* table, const float* coefficients);
void indirect_cyclic_table(std::int16_t* table, const float* coefficients);

}  // namespace tessera::phasekit::sse
