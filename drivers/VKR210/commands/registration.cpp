#include "commands/registration.h"

#include <new>
#include <utility>

#include "commands/exposure.h"
#include "commands/focus.h"
#include "commands/system_def.h"
#include "commands/system_info.h"
#include "sextant/CMacroFileIF.h"

namespace {

void DeleteCommand(CMacroCategoryBase* command)
{
    DeleteVkrMacroCategory(command);
}

// Makes one command and hands it to the file; a command that cannot be
// made is left out.
template <class Command, class... Arguments>
void Register(CMacroFileIF* file, bool categoryDefault, Arguments&&... arguments)
{
    CMacroCategoryBase* command = new (std::nothrow) Command(std::forward<Arguments>(arguments)...);
    if (command != nullptr) file->vfRegisterCategory(DeleteCommand, command, categoryDefault);
}

}  // namespace

// The registry's answers are not examined: a refused command is simply
// absent, and a macro calling it gets the engine's error.
bool RegisterVkrMacroCategories(CMacroFileIF* file, CDialogInput* inputPanel,
                                std::shared_ptr<CRegisterTranslator>* translator, bool /*icfLoad*/)
{
    CDialogInput& panel = *inputPanel;
    Register<CMacroCategoryCmdSystem_DefMultiSend>(file, false, panel, translator);
    Register<CMacroCategoryCmdSystem_DefLoad>(file, false, panel, translator);
    Register<CMacroCategoryCmdSystem_DefSend>(file, false, panel, translator);
    Register<CMacroCategoryCmdSystem_LoadInfo>(file, false, panel, translator);
    Register<CMacroCategoryCmdSystem_LoadMultiInfo>(file, false, panel, translator);
    Register<CMacroCategoryCmdSystem_SetCombination>(file, false, translator, panel);
    Register<CMacroCategoryCmdSystem_SetSlaveAddress>(file, false, panel, translator);
    Register<CMacroCategoryCmdExposure_LoadInfo>(file, false, panel);
    Register<CMacroCategoryCmdFocus_AssignMacro>(file, false, panel);
    Register<CMacroCategoryCmdFocus_ButtonKind>(file, false, panel);
    Register<CMacroCategoryCmdFocus_CurrentPosition>(file, false, panel);
    Register<CMacroCategoryCmdFocus_Init>(file, false, panel);
    Register<CMacroCategoryCmdFocus_LockFlag>(file, false);
    Register<CMacroCategoryCmdFocus_MovePosition>(file, false, panel);
    Register<CMacroCategoryCmdFocus_GetCh>(file, false, panel);
    return true;
}

bool DeleteVkrMacroCategory(CMacroCategoryBase* command)
{
    delete command;
    return true;
}
