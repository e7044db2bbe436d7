/*
 * Appends one bounded message to OpenNI2's error log.
 */
#include "oniutil/error_log.h"

namespace oniutil {

void AppendErrorLog(oni::driver::DriverServices& services, const char* mask, std::string_view text, const char* end) {
  const bool cut = text.size() > kErrorLogTextLimit;
  const int shown = static_cast<int>(cut ? kErrorLogTextLimit : text.size());
  // The precision limits the read, as a string_view need not be NUL-terminated; 450 characters
  // give 400 and "...".
  services.errorLoggerAppend("%s: %.*s%s%s", mask, shown, text.data(), cut ? "..." : "", end);
}

}  // namespace oniutil
