#pragma once

// The one place every SIMD kernel asks which path to take.
namespace tq::cpu {

// True when the processor has SSE4.1 (checked once).
bool has_sse41();

// True when TQ_FORCE_PORTABLE=1 is set in the environment (read on every
// call, so a test may switch it between runs of the same kernel).
bool portable_forced();

// True when SIMD kernels may run: SSE4.1 is present and not switched off.
bool use_sse41();

}  // namespace tq::cpu
