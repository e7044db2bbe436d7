/*
 * Reads a clock in microseconds, measures the time since an earlier reading and waits on top of
 * both.
 */
#include "regmodel/ElapsedTimer.h"

#include <chrono>

#include "tq/clock.h"

namespace reg {

std::int64_t GetMicroseconds(std::int64_t& value)
{
    value = std::chrono::duration_cast<std::chrono::microseconds>(tq::clock::now().time_since_epoch()).count();
    return value;
}

std::int64_t GetElapsedMicroseconds(std::int64_t start, std::int64_t& value)
{
    std::int64_t now = 0;
    value = GetMicroseconds(now) - start;
    return value;
}

void BusyWaitMilliseconds(std::uint32_t milliseconds)
{
    const std::int64_t wanted = static_cast<std::int64_t>(milliseconds) * 1000;
    std::int64_t start = 0;
    GetMicroseconds(start);
    std::int64_t elapsed = 0;
    while (milliseconds != 0 && GetElapsedMicroseconds(start, elapsed) <= wanted) {
        // The extra microsecond carries the sleep past the limit, as the loop still runs when
        // elapsed equals wanted: 2 ms sleeps 2001 first.
        tq::clock::sleep_for(std::chrono::microseconds(wanted - elapsed + 1));
    }
}

}  // namespace reg
