#pragma once

#include "winlayer/CWnd.h"

// A text field; its text is the window text.
class CEdit : public CWnd
{
};
