// The AVX2 form of the body filter's pass kernels (compiled with -mavx2).

#include "simd_avx2.h"
#include "body_filtering_simd.h"

namespace tessera::filter {

const body_filter_kernels& body_filter_avx2_kernels() { return body_simd::kernels<avx2_lanes>; }

}  // namespace tessera::filter
