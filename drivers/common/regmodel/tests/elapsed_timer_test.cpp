/*
 * Checks the microsecond readings and busy waits of ElapsedTimer.h on the project clock, where one
 * reading serves as the start of a later elapsed reading.
 */
#include <gtest/gtest.h>

#include "regmodel/ElapsedTimer.h"
#include "tq/clock.h"

namespace {

// Project time only: the clock runs a thousand times faster than real time.
TEST(ElapsedTimerTest, WaitsReturnOnlyAfterMoreThanTheirProjectTime)
{
    const tq::clock::scoped_scale fast(0.001);
    for (const std::uint32_t milliseconds : {0u, 1u, 5u, 250u}) {
        std::int64_t start = 0;
        EXPECT_EQ(reg::GetMicroseconds(start), start);
        reg::BusyWaitMilliseconds(milliseconds);
        std::int64_t elapsed = 0;
        reg::GetElapsedMicroseconds(start, elapsed);
        // A 250 ms wait must read above 250000 µs; for 0 ms the bound drops to -1, so an elapsed
        // reading of 0 still passes.
        EXPECT_GT(elapsed, static_cast<std::int64_t>(milliseconds) * 1000 - (milliseconds == 0 ? 1 : 0));
    }
}

TEST(ElapsedTimerTest, MicrosecondsAreSixtyFourBitsOfTheProjectClock)
{
    std::int64_t first = 0;
    reg::GetMicroseconds(first);
    const auto now = std::chrono::duration_cast<std::chrono::microseconds>(tq::clock::now().time_since_epoch()).count();
    EXPECT_LE(first, now);
    std::int64_t elapsed = -1;
    EXPECT_EQ(reg::GetElapsedMicroseconds(first, elapsed), elapsed);
    EXPECT_GE(elapsed, 0);
}

}  // namespace
