/*
 * Names two scroll bar types, one derived from the other, without added behaviour.
 */
#pragma once

#include "winlayer/CWnd.h"

class CScrollBar : public CWnd
{
};

class CScrollBarCtrl : public CScrollBar
{
};
