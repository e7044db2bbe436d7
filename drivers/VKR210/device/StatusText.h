#pragma once

#include <cstdint>

// The text OpenNI2 shows for one of its status numbers, for the messages
// that name a failure's status.
const char* StatusText(std::uint32_t status);
