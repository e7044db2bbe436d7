#pragma once

#include "oniutil/log.h"

// Every line of the transport goes out under this mask.
inline constexpr const char* kLynxUsbMask = "LYNXUsbModule";
