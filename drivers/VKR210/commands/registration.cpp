#include "commands/registration.h"

#include "sextant/CMacroCategoryBase.h"

// The driver's command classes come with the macro command set; until then a
// macro file runs with the engine's built-in commands only.
bool RegisterVkrMacroCategories(CMacroFileIF*, CDialogInput*, std::shared_ptr<CRegisterTranslator>*, bool)
{
    return true;
}

bool DeleteVkrMacroCategory(CMacroCategoryBase* command)
{
    delete command;
    return true;
}
