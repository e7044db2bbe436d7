#pragma once

#include <cstddef>

// The console text a board answers to FX3_GET_CHAR, copied for the caller.
namespace devpipe_local {

inline constexpr std::size_t console_text_length = 256;

// Copies the text of `answer` up to its zero into `out` (256 bytes); an
// answer without a zero within its 256 bytes is cut at 255 characters plus
// a zero. Never writes more than 256 bytes.
void copy_console_text(const char* answer, char* out);

}  // namespace devpipe_local
