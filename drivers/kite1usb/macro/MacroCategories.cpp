#include "MacroCategories.h"

#include "sextant/CMacroCategoryBase.h"

void DeleteMacroCategory(CMacroCategoryBase* command) { delete command; }
