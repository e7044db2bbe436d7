#pragma once

#include <cstdint>
#include <string>

#include <sextant/CMacroPropertyIF.h>

// Small pieces shared by the built-in commands.

// vfCheckArgCount's answer for a count outside the range, and the maximum
// that means "no upper limit".
inline constexpr uint32_t kBadCount = 0xFFFFFFFFu;
inline constexpr uint32_t kNoLimit = 0xFFFFFFFFu;

// Records a message of the command's own and fails.
inline bool Fail(CMacroPropertyIF* call, const std::string& message) {
  call->vfAddError(message.c_str());
  return false;
}

// An integer argument with the range test off.
inline bool GetAnyInt(CMacroPropertyIF* call, uint32_t position, int32_t& value) {
  return call->vfGetArgInt(position, 1, 0, &value);
}
