#pragma once

#include "winlayer/CString.h"

namespace reg {

// The text of a string-table entry of the driver module, formatted
// printf-style with the arguments (any length); empty for an unknown entry.
CString FormatResourceText(unsigned entry, ...);

}  // namespace reg
