// The SSE form of the epsilon filter's stage functions.

#include "simd_sse.h"
#include "epsilon_simd.h"

namespace tessera::filter {

const epsilon_kernels& epsilon_sse_kernels() { return epsilon_simd::kernels<sse_lanes>; }

}  // namespace tessera::filter
