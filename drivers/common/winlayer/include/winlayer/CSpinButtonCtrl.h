/*
 * Names a spin button type that adds nothing to CWnd.
 */
#pragma once

#include "winlayer/CWnd.h"

class CSpinButtonCtrl : public CWnd
{
};
