#pragma once

// OpenNI2's status codes for the LYNX classes. OpenNI2 defines TRUE and FALSE
// as macros unless they exist, which breaks the Win32 constants of the
// transport's headers; with those first, both agree.
#include "tq/win32/win_types.h"

#include <OniCTypes.h>
