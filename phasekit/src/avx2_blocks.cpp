// The AVX2 blocks of the per-frame kernels (compiled with -mavx2; only a
// processor with AVX2 runs them).

#include "simd_blocks.h"
#include "tq/simd_lanes.h"

namespace tessera::phasekit {

constinit const block_set avx2_blocks = simd::blocks<tq::simd::avx2_lanes>();

}  // namespace tessera::phasekit
