#pragma once

#include <cstdint>

// A calendar time: seconds since 1970-01-01 UTC. Every part reads the local
// time of the stored value; when that conversion fails each gives 0, the
// month 1.
class CTime
{
public:
    CTime() = default;
    explicit CTime(std::int64_t seconds) : m_time(seconds) {}
    virtual ~CTime() = default;
    virtual int GetYearsSince1900() const;
    virtual int GetMonth() const;
    virtual int GetDay() const;
    virtual int GetHour() const;
    virtual int GetMinute() const;
    virtual int GetSecond() const;

    std::int64_t GetTime() const { return m_time; }
    bool operator==(const CTime& other) const { return m_time == other.m_time; }

private:
    std::int64_t m_time = 0;
};
