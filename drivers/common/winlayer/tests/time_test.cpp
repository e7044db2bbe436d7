/*
 * Checks how a time in seconds since 1970 is split into calendar parts, and what the parts read
 * when that fails.
 */
#include <gtest/gtest.h>

#include "winlayer/CTime.h"

namespace {

// The test runs with TZ=UTC.
TEST(CTimeTest, PartsOfTheLocalTime)
{
    // The first number is midnight UTC; the rest adds 11045 seconds. Months count from 1, so
    // February is 2.
    const CTime time(951782400 + 3 * 3600 + 4 * 60 + 5);  // 2000-02-29 03:04:05
    EXPECT_EQ(time.GetYearsSince1900(), 100);
    EXPECT_EQ(time.GetMonth(), 2);
    EXPECT_EQ(time.GetDay(), 29);
    EXPECT_EQ(time.GetHour(), 3);
    EXPECT_EQ(time.GetMinute(), 4);
    EXPECT_EQ(time.GetSecond(), 5);
}

TEST(CTimeTest, BeforeNineteenSeventyTheConversionFails)
{
    // One day before 1970. The parts read zero, except the month, which reads 1.
    const CTime time(-86400);
    EXPECT_EQ(time.GetYearsSince1900(), 0);
    EXPECT_EQ(time.GetMonth(), 1);
    EXPECT_EQ(time.GetDay(), 0);
    EXPECT_EQ(time.GetSecond(), 0);
}

}  // namespace
