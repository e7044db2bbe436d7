/*
 * Lets a macro choose and query the current channel and switch the register log. The channel is
 * kept by the input panel, not by the commands, so it carries over from one call to the next.
 */
#include "commands/system_channel.h"

#include "board/I2cLogFile.h"
#include "panel/CDialogInput.h"
#include "sextant/CMacroPropertyIF.h"

CMacroCategoryCmdSystem_SetCh::CMacroCategoryCmdSystem_SetCh(const VkrCommandContext& context)
    : CVkrMacroCommand("system", "set_ch", false, false, context.boardNamespace, context)
{
}

bool CMacroCategoryCmdSystem_SetCh::vfRun(CMacroPropertyIF* call)
{
    int channel = 0;
    if (!call->vfCheckNoAssignedValue(false) || call->vfCheckArgCount(1, 1) == 0xFFFFFFFF ||
        !call->vfGetArgInt(0, 0, 255, &channel)) {
        return false;
    }
    // The argument check allows 0 to 255 whatever the board has. The call therefore returns true
    // even when the panel keeps its old channel.
    Panel().SetChannel(static_cast<std::uint32_t>(channel));
    return true;
}

CMacroCategoryCmdSystem_GetCh::CMacroCategoryCmdSystem_GetCh(const VkrCommandContext& context)
    : CVkrMacroCommand("system", "get_ch", true, false, context.boardNamespace, context)
{
}

bool CMacroCategoryCmdSystem_GetCh::vfRun(CMacroPropertyIF* call)
{
    if (call->vfCheckArgCount(0, 0) == 0xFFFFFFFF) return false;
    call->vfSetResultInt(static_cast<std::int32_t>(Panel().GetChannel()));
    return true;
}

CMacroCategoryCmdSystem_RegLogEnable::CMacroCategoryCmdSystem_RegLogEnable(const VkrCommandContext& context)
    : CVkrMacroCommand("system", "reglog_enable", false, false, context.boardNamespace, context)
{
}

bool CMacroCategoryCmdSystem_RegLogEnable::vfRun(CMacroPropertyIF* call)
{
    if (call->vfCheckArgCount(1, 1) == 0xFFFFFFFF || !call->vfCheckNoAssignedValue(false)) return false;
    int enable = 0;
    if (!call->vfGetArgInt(0, 0, 1, &enable)) {
        // Only a bad argument value sets an empty result; a wrong argument count or an assigned
        // value returns without one.
        call->vfSetResultString("");
        return false;
    }
    // A static setting, so it is tied neither to this command object nor to its panel.
    I2cLogFile::SetEnabled(enable != 0);
    return true;
}
