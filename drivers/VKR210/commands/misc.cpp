/*
 * Reads, sets or clears named integers; the panel holds them, so the command has no state of its
 * own. The argument count decides first: none clears everything, one names a variable. An assigned
 * value then makes the call a write, its absence a read.
 */
#include "commands/misc.h"

#include <string>

#include "panel/CDialogInput.h"
#include "sextant/CMacroPropertyIF.h"

CMacroCategoryCmdMisc_IntVariable::CMacroCategoryCmdMisc_IntVariable(const VkrCommandContext& context)
    : CVkrMacroCommand("misc", "int_variable", true, true, context.boardNamespace, context)
{
}

bool CMacroCategoryCmdMisc_IntVariable::vfRun(CMacroPropertyIF* call)
{
    const std::uint32_t count = call->vfCheckArgCount(0, 1);
    if (count == 0xFFFFFFFF) {
        call->vfSetResultInt(0);
        return false;
    }
    if (count == 0) {
        Panel().ClearIntVariables();
        return true;
    }
    const char* name = call->vfGetArgString(0);
    if (name == nullptr) return false;
    if (call->vfCheckNoAssignedValue(true)) {
        int value = 0;
        // An unknown name is an error rather than 0, so a variable must be set before it is read.
        if (!Panel().GetIntVariable(name, &value)) {
            call->vfAddError((std::string("No Misc key : ") + name).c_str());
            return false;
        }
        call->vfSetResultInt(value);
        return true;
    }
    int value = 0;
    if (!call->vfGetAssignedInt(0, 0, &value)) return false;
    return Panel().SetIntVariable(name, value);
}
