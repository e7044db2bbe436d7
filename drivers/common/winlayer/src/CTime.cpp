/*
 * Splits the stored seconds into calendar parts of the local time zone. Each getter runs its own
 * conversion and falls back to a fixed value when that fails.
 */
#include "winlayer/CTime.h"

#include <ctime>
#include <optional>

namespace {

// Negative times count as failed, as on the platform the drivers come from.
std::optional<std::tm> LocalTime(std::int64_t seconds)
{
    if (seconds < 0) return std::nullopt;
    const auto value = static_cast<std::time_t>(seconds);
    std::tm parts{};
    if (localtime_r(&value, &parts) == nullptr) return std::nullopt;
    return parts;
}

// The member pointer picks the field of std::tm, which serves the getters that return it
// unchanged.
int PartOf(std::int64_t seconds, int std::tm::*field, int fallback)
{
    const auto parts = LocalTime(seconds);
    return parts ? (*parts).*field : fallback;
}

}  // namespace

int CTime::GetYearsSince1900() const
{
    return PartOf(m_time, &std::tm::tm_year, 0);
}

int CTime::GetMonth() const
{
    const auto parts = LocalTime(m_time);
    // tm_mon counts from 0, so January comes out as 1.
    return parts ? parts->tm_mon + 1 : 1;
}

int CTime::GetDay() const
{
    return PartOf(m_time, &std::tm::tm_mday, 0);
}

int CTime::GetHour() const
{
    return PartOf(m_time, &std::tm::tm_hour, 0);
}

int CTime::GetMinute() const
{
    return PartOf(m_time, &std::tm::tm_min, 0);
}

int CTime::GetSecond() const
{
    return PartOf(m_time, &std::tm::tm_sec, 0);
}
