#pragma once

// The whole public interface of the register macro engine.
#include "sextant/CMacroCategoryBase.h"
#include "sextant/CMacroFileIF.h"
#include "sextant/CMacroPropertyIF.h"
#include "sextant/CRegDefFileIF.h"
#include "sextant/SystemVariables.h"
