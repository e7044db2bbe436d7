#include "commands/registration.h"

#include <new>

#include "commands/board.h"
#include "commands/com.h"
#include "commands/direct.h"
#include "commands/direct_burst_read.h"
#include "commands/misc.h"
#include "commands/sensor.h"
#include "commands/system_channel.h"
#include "commands/wait_ms.h"
#include "panel/CDialogInput.h"
#include "sextant/CMacroFileIF.h"

namespace {

struct CommandRow
{
    CMacroCategoryBase* (*make)(const VkrCommandContext& context);
    // Runs for a call of the category without a property name.
    bool categoryDefault;
};

template <class Command>
CMacroCategoryBase* Make(const VkrCommandContext& context)
{
    return new (std::nothrow) Command(context);
}

// Every command of the driver, in the order a macro file gets them.
constexpr CommandRow kCommands[] = {
    {Make<CMacroCategoryCmdBoard_ExistVKR217>, false},
    {Make<CMacroCategoryCmdCom_BitWidth>, false},
    {Make<CMacroCategoryCmdDirect_i2c>, false},
    {Make<CMacroCategoryCmdDirect_i2c8>, false},
    {Make<CMacroCategoryCmdDirect_i2c16>, false},
    {Make<CMacroCategoryCmdDirect_BurstRead>, false},
    {Make<CMacroCategoryCmdSensor_Register>, true},
    {Make<CMacroCategoryCmdSensor_SetSlaveAddress>, false},
    {Make<CMacroCategoryCmdSensor_GetSlaveAddress>, false},
    {Make<CMacroCategoryCmdSystem_RegLogEnable>, false},
    {Make<CMacroCategoryCmdSystem_SetCh>, false},
    {Make<CMacroCategoryCmdSystem_GetCh>, false},
    {Make<CMacroCategoryCmdMisc_IntVariable>, false},
    {Make<CMacroCategoryCmdWaitms_waitms_forVKR>, true},
};

void DeleteCommand(CMacroCategoryBase* command)
{
    DeleteVkrMacroCategory(command);
}

}  // namespace

bool RegisterVkrMacroCategories(CMacroFileIF* file, CDialogInput* inputPanel,
                                std::shared_ptr<CRegisterTranslator>* translator, bool icfLoad)
{
    if (file == nullptr || inputPanel == nullptr) return false;
    const VkrCommandContext context{inputPanel, translator, icfLoad, inputPanel->GetConfig().macroNamespace};
    // A command the engine refuses is simply absent from this file; a macro
    // calling it gets the engine's own error.
    for (const CommandRow& row : kCommands) {
        CMacroCategoryBase* command = row.make(context);
        if (command != nullptr) file->vfRegisterCategory(DeleteCommand, command, row.categoryDefault);
    }
    return true;
}

bool DeleteVkrMacroCategory(CMacroCategoryBase* command)
{
    delete command;
    return true;
}
