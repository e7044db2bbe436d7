// The AVX2 form of the epsilon filter's stage functions (compiled with
// -mavx2).

#include "simd_avx2.h"
#include "epsilon_simd.h"

namespace tessera::filter {

const epsilon_kernels& epsilon_avx2_kernels() { return epsilon_simd::kernels<avx2_lanes>; }

}  // namespace tessera::filter
