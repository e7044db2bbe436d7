#include "tq/cpu.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

struct env_guard {
  explicit env_guard(const char* value) {
    if (value) setenv("TQ_FORCE_PORTABLE", value, 1);
    else unsetenv("TQ_FORCE_PORTABLE");
  }
  ~env_guard() { unsetenv("TQ_FORCE_PORTABLE"); }
};

TEST(cpu, force_portable_switch_selects_portable_path) {
  struct { const char* value; bool forced; } cases[] = {
      {nullptr, false}, {"1", true}, {"0", false}, {"", false}, {"yes", false}};
  for (const auto& c : cases) {
    env_guard env(c.value);
    EXPECT_EQ(tq::cpu::portable_forced(), c.forced) << (c.value ? c.value : "(unset)");
    if (c.forced) EXPECT_FALSE(tq::cpu::use_sse41());
    else EXPECT_EQ(tq::cpu::use_sse41(), tq::cpu::has_sse41());
  }
}

TEST(cpu, build_machine_has_sse41) {
  // The project is compiled with -msse4.1, so its test machines have it.
  EXPECT_TRUE(tq::cpu::has_sse41());
}

}  // namespace
