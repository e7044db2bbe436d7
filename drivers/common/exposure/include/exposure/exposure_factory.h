#pragma once

#include "exposure/exposure_spec.h"

#include <memory>
#include <string_view>

// The type number (1..16) an algorithm name selects, 0 when it selects none:
// the lower-cased name containing "gain" and a code "00".."07", else "shut"
// and a code ("03f" tested before "03"), else "ism".
int SelectExposureType(std::string_view algorithm);

// The profile of `type` read from `path`; null for a type outside 1..16.
std::unique_ptr<ExposureSpec> CreateExposureSpec(int type, const char* path);
