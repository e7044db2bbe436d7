/*
 * Copies a board's console answer into a caller's fixed buffer, bounded and zero-terminated.
 */
#include "console_text.h"

#include <cstring>

namespace devpipe_local {

void copy_console_text(const char* answer, char* out) {
  const std::size_t length = ::strnlen(answer, console_text_length - 1);
  std::memcpy(out, answer, length);
  out[length] = '\0';
}

}  // namespace devpipe_local
