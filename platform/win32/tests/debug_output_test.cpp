/*
 * Checks that debug text reaches standard error unchanged while TQ_DEBUG_OUTPUT exists, and is
 * dropped otherwise.
 */
#include "tq/win32/debug_output.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

std::string debug_output_of(const char* text) {
  testing::internal::CaptureStderr();
  tq::win32::OutputDebugStringA(text);
  return testing::internal::GetCapturedStderr();
}

// The variable changes between calls within one process, so a value remembered from the first call
// would fail here.
TEST(debug_output, reaches_standard_error_only_while_the_variable_is_set) {
  ::unsetenv("TQ_DEBUG_OUTPUT");
  EXPECT_EQ(debug_output_of("Def file write error\n"), "");

  ::setenv("TQ_DEBUG_OUTPUT", "", 1);  // set to anything, even empty
  EXPECT_EQ(debug_output_of("Def file write error\n"), "Def file write error\n");
  EXPECT_EQ(debug_output_of("no line end  kept as given"), "no line end  kept as given");
  // Null text writes nothing even with output enabled.
  EXPECT_EQ(debug_output_of(nullptr), "");

  ::unsetenv("TQ_DEBUG_OUTPUT");
  EXPECT_EQ(debug_output_of("dropped again"), "");
}

}  // namespace
