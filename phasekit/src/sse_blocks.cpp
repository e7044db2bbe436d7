// The SSE4.1 blocks of the per-frame kernels.

#include "simd_blocks.h"
#include "tq/simd_lanes.h"

namespace tessera::phasekit {

constinit const block_set sse_blocks = simd::blocks<tq::simd::sse_lanes>();

}  // namespace tessera::phasekit
