#pragma once

#include <memory>

class CDialogInput;
class CMacroCategoryBase;
class CMacroFileIF;
class CRegisterTranslator;

// Adds the driver's own macro commands to a macro file before it is loaded;
// the file owns them from then on and destroys them through
// DeleteVkrMacroCategory. The icf-load flag is true only for runs that load an
// icf file into the device.
bool RegisterVkrMacroCategories(CMacroFileIF* file, CDialogInput* inputPanel,
                                std::shared_ptr<CRegisterTranslator>* translator, bool icfLoad);

bool DeleteVkrMacroCategory(CMacroCategoryBase* command);
