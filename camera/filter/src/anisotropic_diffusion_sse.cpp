// The SSE form of the anisotropic diffusion kernels.

#include "simd_sse.h"
#include "anisotropic_diffusion_simd.h"

namespace tessera::filter {

const anisotropic_diffusion_kernels& anisotropic_diffusion_sse_kernels() {
  return anisotropic_simd::kernels<sse_lanes>;
}

}  // namespace tessera::filter
