#pragma once

#include <cstdarg>
#include <string>

namespace oniutil {

// A printf-style text of any length (measured first, never cut). May throw
// std::bad_alloc; a format error gives an empty text.
std::string FormatTextV(const char* format, va_list args);

}  // namespace oniutil
