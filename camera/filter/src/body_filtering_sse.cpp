// The SSE form of the body filter's pass kernels.

#include "simd_sse.h"
#include "body_filtering_simd.h"

namespace tessera::filter {

const body_filter_kernels& body_filter_sse_kernels() { return body_simd::kernels<sse_lanes>; }

}  // namespace tessera::filter
