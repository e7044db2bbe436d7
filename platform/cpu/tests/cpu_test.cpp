#include "tq/cpu.h"

#include <cpuid.h>
#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using tq::cpu::simd_form;

// Sets or clears one switch for the scope; clears it again at the end.
struct env_guard {
  env_guard(const char* name, const char* value) : name(name) {
    if (value) setenv(name, value, 1);
    else unsetenv(name);
  }
  ~env_guard() { unsetenv(name); }
  const char* name;
};

simd_form widest_present() {
  if (!tq::cpu::has_sse41()) return simd_form::portable;
  return tq::cpu::has_avx2() ? simd_form::avx2 : simd_form::sse41;
}

TEST(cpu, force_portable_switch_selects_portable_path) {
  struct { const char* value; bool forced; } cases[] = {
      {nullptr, false}, {"1", true}, {"0", false}, {"", false}, {"yes", false}};
  for (const auto& c : cases) {
    env_guard env("TQ_FORCE_PORTABLE", c.value);
    EXPECT_EQ(tq::cpu::portable_forced(), c.forced) << (c.value ? c.value : "(unset)");
    if (c.forced) EXPECT_FALSE(tq::cpu::use_sse41());
    else EXPECT_EQ(tq::cpu::use_sse41(), tq::cpu::has_sse41());
  }
}

TEST(cpu, switches_cap_the_widest_form) {
  const simd_form present = widest_present();
  const simd_form capped = present == simd_form::avx2 ? simd_form::sse41 : present;
  struct {
    const char* portable;
    const char* sse;
    simd_form expected;
  } cases[] = {
      {nullptr, nullptr, present},         {nullptr, "1", capped},
      {nullptr, "0", present},             {"1", nullptr, simd_form::portable},
      {"1", "1", simd_form::portable},     {"0", "yes", present},
  };
  for (const auto& c : cases) {
    env_guard portable("TQ_FORCE_PORTABLE", c.portable);
    env_guard sse("TQ_FORCE_SSE", c.sse);
    EXPECT_EQ(tq::cpu::widest_form(), c.expected)
        << "TQ_FORCE_PORTABLE=" << (c.portable ? c.portable : "(unset)")
        << " TQ_FORCE_SSE=" << (c.sse ? c.sse : "(unset)");
  }
}

TEST(cpu, avx2_needs_the_instructions_and_the_saved_ymm_state) {
  const std::uint32_t avx_osxsave = bit_AVX | bit_OSXSAVE;
  struct {
    std::uint32_t leaf1_ecx, leaf7_ebx;
    std::uint64_t xcr0;
    bool usable;
  } cases[] = {
      {avx_osxsave, bit_AVX2, 0x7, true},
      {avx_osxsave, bit_AVX2, 0xE7, true},         // AVX-512 state as well
      {avx_osxsave, 0, 0x7, false},                // no AVX2 instructions
      {bit_OSXSAVE, bit_AVX2, 0x7, false},         // AVX switched off
      {bit_AVX, bit_AVX2, 0x7, false},             // no XSAVE from the system
      {avx_osxsave, bit_AVX2, 0x3, false},         // YMM state not saved
      {avx_osxsave, bit_AVX2, 0x5, false},         // XMM state not saved
  };
  for (const auto& c : cases)
    EXPECT_EQ(tq::cpu::avx2_usable(c.leaf1_ecx, c.leaf7_ebx, c.xcr0), c.usable)
        << std::hex << c.leaf1_ecx << " " << c.leaf7_ebx << " " << c.xcr0;
}

TEST(cpu, detection_agrees_with_the_compiler_runtime) {
  // The compiler's own check also asks the operating system for the YMM state.
  __builtin_cpu_init();
  EXPECT_EQ(tq::cpu::has_avx2(), __builtin_cpu_supports("avx2") != 0);
  EXPECT_EQ(tq::cpu::has_sse41(), __builtin_cpu_supports("sse4.1") != 0);
}

TEST(cpu, build_machine_has_sse41) {
  // The project is compiled with -msse4.1, so its test machines have it.
  EXPECT_TRUE(tq::cpu::has_sse41());
}

}  // namespace
