// The AVX2 form of the anisotropic diffusion kernels (compiled with -mavx2).

#include "simd_avx2.h"
#include "anisotropic_diffusion_simd.h"

namespace tessera::filter {

const anisotropic_diffusion_kernels& anisotropic_diffusion_avx2_kernels() {
  return anisotropic_simd::kernels<avx2_lanes>;
}

}  // namespace tessera::filter
