/*
 * Picks the widest SIMD form from what the processor and operating system support, narrowed by two
 * environment switches. Detection runs once and is cached, while the switches are read again on
 * every call.
 */
#include "tq/cpu.h"

#include <cpuid.h>

#include <cstdlib>
#include <cstring>

namespace tq::cpu {

namespace {

// Only the exact text 1 counts; unset, empty, "0" or "yes" is off.
bool switched_on(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && std::strcmp(value, "1") == 0;
}

// XCR0; only readable when CPUID says the operating system enabled XSAVE.
std::uint64_t extended_control_register() {
  std::uint32_t low = 0, high = 0;
  __asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
  return (std::uint64_t{high} << 32) | low;
}

}  // namespace

bool has_sse41() {
  static const bool present = [] {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) return false;
    return (ecx & bit_SSE4_1) != 0;
  }();
  return present;
}

bool avx2_usable(std::uint32_t leaf1_ecx, std::uint32_t leaf7_ebx, std::uint64_t xcr0) {
  // Bits 1 (XMM) and 2 (YMM) must both be set: 0x7 & 0x6 gives 0x6 and passes, 0x3 & 0x6 gives 0x2
  // and fails.
  constexpr std::uint64_t xmm_and_ymm_state = 0x6;
  return (leaf1_ecx & bit_AVX) != 0 && (leaf1_ecx & bit_OSXSAVE) != 0 &&
         (xcr0 & xmm_and_ymm_state) == xmm_and_ymm_state && (leaf7_ebx & bit_AVX2) != 0;
}

bool has_avx2() {
  static const bool present = [] {
    unsigned eax = 0, ebx = 0, leaf1_ecx = 0, edx = 0;
    if (__get_cpuid(1, &eax, &ebx, &leaf1_ecx, &edx) == 0) return false;
    unsigned leaf7_ebx = 0, ecx = 0;
    if (__get_cpuid_count(7, 0, &eax, &leaf7_ebx, &ecx, &edx) == 0) return false;
    // Without OSXSAVE, xgetbv raises an invalid-opcode fault; the zero used instead makes
    // avx2_usable return false.
    const std::uint64_t xcr0 = (leaf1_ecx & bit_OSXSAVE) != 0 ? extended_control_register() : 0;
    return avx2_usable(leaf1_ecx, leaf7_ebx, xcr0);
  }();
  return present;
}

bool portable_forced() { return switched_on("TQ_FORCE_PORTABLE"); }

bool sse_forced() { return switched_on("TQ_FORCE_SSE"); }

bool use_sse41() { return has_sse41() && !portable_forced(); }

// The portable switch outranks the SSE one, which only lowers AVX2 to SSE4.1.
simd_form widest_form() {
  if (!use_sse41()) return simd_form::portable;
  return has_avx2() && !sse_forced() ? simd_form::avx2 : simd_form::sse41;
}

}  // namespace tq::cpu
