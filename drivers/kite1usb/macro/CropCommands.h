#pragma once

#include <cstdint>

#include "KiteMacroCommon.h"

// A crop window: 1-based origin and size; 0 means not set.
struct KiteCropWindow
{
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    std::uint32_t w = 0;
    std::uint32_t h = 0;

    bool IsSet() const { return x != 0 && y != 0 && w != 0 && h != 0; }
};

// crop.area(x, y, w, h [, window B]): records window A, or window B with a
// non-zero fifth argument; the next data type sends them to the board.
// Windows reach past neither end of the board's 16-bit columns and lines.
class CMacroCategoryCmdCrop_Area : public kite_macro::KiteCommand
{
public:
    CMacroCategoryCmdCrop_Area();
    bool vfRun(CMacroPropertyIF* call) override;
    const KiteCropWindow& GetWindowA() const { return m_windowA; }
    const KiteCropWindow& GetWindowB() const { return m_windowB; }

private:
    KiteCropWindow m_windowA;
    KiteCropWindow m_windowB;
};
