#pragma once

#include <string>

namespace reg {

// A decimal floating-point number read with the C library's rules in the C
// locale, whatever the process locale: text that is no number reads as 0.
double ReadCLocaleDouble(const std::string& text);

}  // namespace reg
