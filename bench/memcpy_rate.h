#pragma once

#include <cstddef>

// Single-thread memcpy MB/s of blocks of `bytes`, measured now: the figure
// the transport benchmarks set their frame paths beside.
double memcpy_mb_per_s(std::size_t bytes, int copies);
