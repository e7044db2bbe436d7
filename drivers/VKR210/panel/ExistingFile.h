#pragma once

#include <string_view>

// True when the path text names something that exists and is not a folder,
// as the driver's file arguments must.
bool IsExistingFile(std::string_view path);
