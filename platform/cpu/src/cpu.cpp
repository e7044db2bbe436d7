#include "tq/cpu.h"

#include <cpuid.h>

#include <cstdlib>
#include <cstring>

namespace tq::cpu {

bool has_sse41() {
  static const bool present = [] {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) return false;
    return (ecx & bit_SSE4_1) != 0;
  }();
  return present;
}

bool portable_forced() {
  const char* value = std::getenv("TQ_FORCE_PORTABLE");
  return value != nullptr && std::strcmp(value, "1") == 0;
}

bool use_sse41() { return has_sse41() && !portable_forced(); }

}  // namespace tq::cpu
