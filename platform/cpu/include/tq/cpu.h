#pragma once

// The one place every SIMD kernel asks which path to take.

#include <cstdint>

namespace tq::cpu {

// The kernel forms, narrowest first.
enum class simd_form : std::uint8_t { portable, sse41, avx2 };

// True when the processor has SSE4.1 (checked once).
bool has_sse41();

// True when the processor has AVX2 and the operating system saves the YMM
// registers on a context switch (checked once). A virtual machine that hides
// either runs SSE4.1.
bool has_avx2();

// True when TQ_FORCE_PORTABLE=1 is set in the environment (read on every
// call, so a test may switch it between runs of the same kernel).
bool portable_forced();

// True when TQ_FORCE_SSE=1 is set (read on every call): the widest form is
// then SSE4.1, so that the SSE kernels can be compared with the AVX2 ones.
bool sse_forced();

// True when SIMD kernels may run: SSE4.1 is present and not switched off.
bool use_sse41();

// The widest form allowed now: AVX2 where present and not capped,
// SSE4.1 where present and not switched off, portable otherwise.
simd_form widest_form();

// The decision of has_avx2 from the registers it reads: CPUID leaf 1 ECX
// (AVX, OSXSAVE), leaf 7 EBX (AVX2) and XCR0 (XMM and YMM state saved).
bool avx2_usable(std::uint32_t leaf1_ecx, std::uint32_t leaf7_ebx, std::uint64_t xcr0);

}  // namespace tq::cpu
