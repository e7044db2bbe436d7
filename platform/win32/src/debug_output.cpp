#include "tq/win32/debug_output.h"

#include <cstdio>
#include <cstdlib>

namespace tq::win32 {

void OutputDebugStringA(const char* text) {
  // Read at every call: the switch may be flipped while a program runs.
  if (text == nullptr || std::getenv("TQ_DEBUG_OUTPUT") == nullptr) return;
  // One stdio call per text, so texts of concurrent callers never interleave.
  std::fputs(text, stderr);
}

}  // namespace tq::win32
