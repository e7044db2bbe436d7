#pragma once

// A decimal digit by ASCII alone, whatever the process locale says.
inline bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }
