#pragma once

#include <cstdint>

// A point as the desktop class library lays it out.
struct POINT
{
    std::int32_t x;
    std::int32_t y;
};

// A value class over POINT. An empty point is a default-constructed one; its
// coordinates are zero, never left unset, so reading them is always defined.
class CPoint : public POINT
{
public:
    CPoint() : POINT{0, 0} {}
    CPoint(std::int32_t x, std::int32_t y) : POINT{x, y} {}
    virtual ~CPoint() = default;
    CPoint(const CPoint&) = default;
    CPoint& operator=(const CPoint&) = default;
};
