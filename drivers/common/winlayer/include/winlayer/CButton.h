/*
 * Gives panel code a button that accepts any style and draws nothing.
 */
#pragma once

#include "winlayer/CWnd.h"

class CButton : public CWnd
{
public:
    virtual bool SetButtonStyle(std::uint32_t /*style*/) { return true; }  // 22
    virtual void DrawItem() {}                                             // 23
};
