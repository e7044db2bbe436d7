/*
 * Reads and writes system variables by type on top of the store. A read succeeds only when the
 * stored value already has the asked type, and exceptions end here as false so that none reaches
 * the caller.
 */
#include <sextant/SystemVariables.h>

#include <cstdint>

#include "system/SystemVariableStore.h"

namespace {
// long can be 64 bits wide: 3000000000 becomes 2147483647 here, where a plain cast would change it
// to a negative number.
int32_t ClampToInt32(long value) {
  if (value > INT32_MAX) return INT32_MAX;
  if (value < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(value);
}
}  // namespace

bool GetSystemVariable(const char* name, long& value) {
  try {
    const auto read = ReadSystemVariable(name);
    if (!read || !std::holds_alternative<int32_t>(*read)) return false;
    value = std::get<int32_t>(*read);
    return true;
  } catch (...) {
    return false;
  }
}

bool GetSystemVariable(const char* name, double& value) {
  try {
    const auto read = ReadSystemVariable(name);
    if (!read || !std::holds_alternative<double>(*read)) return false;
    value = std::get<double>(*read);
    return true;
  } catch (...) {
    return false;
  }
}

bool SetSystemVariable(const char* name, long value) {
  try {
    return WriteSystemVariableInt(name, ClampToInt32(value));
  } catch (...) {
    return false;
  }
}

bool SetSystemVariable(const char* name, double value) {
  try {
    return WriteSystemVariableFloat(name, value);
  } catch (...) {
    return false;
  }
}
