#pragma once

#include <cstddef>
#include <string_view>

#include "oni_driver_api.h"

namespace oniutil {

// The most of a driver's message text that reaches OpenNI2's error log.
inline constexpr std::size_t kErrorLogTextLimit = 400;

// Appends "<mask>: <text><end>" to OpenNI2's error log of the current call.
// OpenNI2 keeps that log in a buffer of 1 KiB and writes past its end for a
// longer message, so a longer text (one quoting a caller's file name, say)
// is cut to the limit and ends in "..."; the drivers' own log keeps it whole.
void AppendErrorLog(oni::driver::DriverServices& services, const char* mask, std::string_view text, const char* end);

}  // namespace oniutil
