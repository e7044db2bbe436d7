#pragma once

#include <cstdint>

// The register model's microsecond clock and wait, on the project clock so
// that scaled tests keep their meaning.
namespace reg {

// Microseconds of the project clock, in 64 bits.
std::int64_t GetMicroseconds(std::int64_t& value);
// Microseconds since `start`.
std::int64_t GetElapsedMicroseconds(std::int64_t start, std::int64_t& value);
// Returns once more than `milliseconds` * 1000 µs have passed (at once for
// 0). Waits in clock sleeps and cannot be aborted.
void BusyWaitMilliseconds(std::uint32_t milliseconds);

}  // namespace reg
