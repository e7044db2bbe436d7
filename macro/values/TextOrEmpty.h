#pragma once

#include <string>

// The text a caller passed, an empty one for none.
inline std::string Text(const char* text) { return text != nullptr ? text : ""; }
