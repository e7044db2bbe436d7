/*
 * Pauses a macro, splits a count of seconds into local date and time fields, and gives the current
 * time as such a count. The count travels through the macro's signed 32-bit integer as an unsigned
 * bit pattern, and both time commands have to keep to that.
 */
#include <chrono>
#include <ctime>

#include "BuiltInCommands.h"
#include "BuiltInSupport.h"
#include "tq/clock.h"

CMacroCategoryCmdWaitms_waitms::CMacroCategoryCmdWaitms_waitms()
    : CMacroCategoryBase("wait_ms", "wait_ms", false, false, "") {}

bool CMacroCategoryCmdWaitms_waitms::vfRun(CMacroPropertyIF* call) {
  int32_t milliseconds = 0;
  if (call->vfCheckArgCount(1, 1) == kBadCount || !GetAnyInt(call, 0, milliseconds) ||
      !call->vfCheckNoAssignedValue(false)) {
    return false;
  }
  // A negative count waits nothing rather than forever.
  if (milliseconds > 0) tq::clock::sleep_for(std::chrono::milliseconds(milliseconds));
  return true;
}

CMacroCategorySystem_GetTimeLocal::CMacroCategorySystem_GetTimeLocal()
    : CMacroCategoryBase("system", "get_time_local", true, false, "") {}

bool CMacroCategorySystem_GetTimeLocal::vfRun(CMacroPropertyIF* call) {
  int32_t field = 0;
  int32_t seconds = 0;
  // The field number indexes the six-element arrays below, hence the range 0 to 5: year, month,
  // day, hour, minute, second.
  if (call->vfCheckArgCount(2, 2) == kBadCount || !call->vfGetArgInt(0, 0, 5, &field) ||
      !GetAnyInt(call, 1, seconds) || !call->vfCheckNoAssignedValue(false)) {
    return false;
  }
  // The count is unsigned 32-bit: valid up to the year 2106.
  const std::time_t time = static_cast<std::time_t>(static_cast<uint32_t>(seconds));
  std::tm local{};
  const bool converted = ::localtime_r(&time, &local) != nullptr;
  // tm_year counts from 1900 and tm_mon from 0.
  const int32_t fields[6] = {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                             local.tm_hour,        local.tm_min,     local.tm_sec};
  // Given when the conversion fails, as `local` then holds no usable date.
  const int32_t fallback[6] = {1970, 1, 1, 0, 0, 0};
  return call->vfSetResultInt(converted ? fields[field] : fallback[field]);
}

CMacroCategorySystem_GetTimeSerial::CMacroCategorySystem_GetTimeSerial()
    : CMacroCategoryBase("system", "get_time_serial", true, false, "") {}

bool CMacroCategorySystem_GetTimeSerial::vfRun(CMacroPropertyIF* call) {
  if (call->vfCheckArgCount(0, 0) == kBadCount || !call->vfCheckNoAssignedValue(false)) return false;
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now).count();
  // From 2147483648 seconds on the result is negative, but get_time_local casts it back to
  // unsigned and recovers the same count.
  return call->vfSetResultInt(static_cast<int32_t>(static_cast<uint32_t>(seconds)));
}
