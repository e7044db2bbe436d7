#pragma once

#include <cstdint>

// Register addresses of the tables are 16 bits wide.
inline constexpr std::uint32_t kLastRegisterAddress = 0xFFFF;
