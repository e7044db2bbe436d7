#pragma once

#include "winlayer/CWnd.h"

// A list of rows and columns; without a screen it holds nothing of its own.
class CListCtrl : public CWnd
{
};
