#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "icf/IcfStatus.h"
#include "icf/ZvDeviceInfo.h"

// Text helpers of the icf header fields and paths.

// Without leading spaces and tabs.
std::string_view SkipLeadingBlanks(std::string_view text);

// Without leading and trailing spaces and tabs.
std::string_view TrimBlanks(std::string_view text);

// The pieces between separators, each trimmed; empty pieces dropped.
std::vector<std::string> SplitFields(std::string_view text, char separator);

// The signed number (base from its prefix: "0x", "0", decimal) after
// "<keyword>=" in the first field holding that; no digits give 0. No such
// field: 0 and `value` unchanged. No fields, an empty keyword or a null
// `value`: 0x10015.
IcfStatus FindKeyValue(const std::vector<std::string>& fields, std::string_view keyword, std::int32_t* value);

// No byte of 0x80 or above (what the icf folder and names must be).
bool IsSevenBitText(std::string_view text);

// Copies at most 255 characters and the terminating zero.
void CopyIcfText(char (&field)[kIcfTextSize], std::string_view text);
