#pragma once

#include "oniutil/log.h"

inline constexpr const char* kKiteUsbMask = "KiteUsbModule";

// "<what> error. code=[<error>]", or "<what> error." when the platform gave
// no error code.
void LogUsbError(const char* what, unsigned int platformError);
