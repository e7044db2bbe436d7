/*
 * Names a combo box type that adds nothing to CWnd.
 */
#pragma once

#include "winlayer/CWnd.h"

class CComboBox : public CWnd
{
};
