#pragma once

#include <climits>
#include <cstdint>

namespace tessera {

// A decoded exposure in microseconds, truncated toward zero and kept below
// INT_MAX, which stands for "no exposure": corrupt cycle counts or a tiny
// master clock must not turn into an undefined conversion.
inline std::int32_t saturated_exposure(double microseconds)
{
    if (microseconds >= static_cast<double>(INT_MAX - 1)) {
        return INT_MAX - 1;
    }
    if (microseconds <= static_cast<double>(INT_MIN)) {
        return INT_MIN;
    }
    return static_cast<std::int32_t>(microseconds);
}

// tq280 and tq590: the cycle count read as a signed 32-bit number.
inline std::int32_t signed_cycles_to_microseconds(std::uint32_t cycles, std::uint32_t master_clock)
{
    if (master_clock == 0) {
        return -1;
    }
    return saturated_exposure(static_cast<std::int32_t>(cycles) / static_cast<double>(master_clock) * 1000000.0 + 0.5);
}

// tq720: computed in single precision.
inline std::int32_t cycles_to_microseconds_single(std::uint64_t cycles, std::uint32_t master_clock)
{
    if (master_clock == 0) {
        return -1;
    }
    const float value = static_cast<float>(cycles) / static_cast<float>(master_clock) * 1000000.0f + 0.5f;
    return saturated_exposure(value);
}

}  // namespace tessera
