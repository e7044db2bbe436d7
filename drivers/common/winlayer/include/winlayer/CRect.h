#pragma once

#include <cstdint>

// A rectangle as the desktop class library lays it out.
struct RECT
{
    std::int32_t left;
    std::int32_t top;
    std::int32_t right;
    std::int32_t bottom;
};

// A value class over RECT. An empty rectangle is a default-constructed one,
// with every coordinate zero.
class CRect : public RECT
{
public:
    CRect() : RECT{0, 0, 0, 0} {}
    CRect(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom) : RECT{left, top, right, bottom}
    {
    }
    virtual ~CRect() = default;
    CRect(const CRect&) = default;
    CRect& operator=(const CRect&) = default;
};
