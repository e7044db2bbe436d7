/*
 * Pauses the macro thread for a given number of milliseconds and, while a def dump with translator
 * lines is running, writes the pause into the dump first.
 */
#include "commands/wait_ms.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "RegisterTranslator/PRICtrlCom.h"
#include "sextant/CMacroPropertyIF.h"
#include "tq/clock.h"
#include "tq/win32/debug_output.h"

CMacroCategoryCmdWaitms_waitms_forVKR::CMacroCategoryCmdWaitms_waitms_forVKR(const VkrCommandContext& context)
    : CVkrMacroCommand("wait_ms", "wait_ms", false, false, context.boardNamespace, context)
{
}

bool CMacroCategoryCmdWaitms_waitms_forVKR::vfRun(CMacroPropertyIF* call)
{
    int milliseconds = 0;
    if (call->vfCheckArgCount(1, 1) == 0xFFFFFFFF || !call->vfGetArgInt(0, 0, 0, &milliseconds) ||
        !call->vfCheckNoAssignedValue(false)) {
        return false;
    }
    reg::CPRICtrlCom* transport = Transport();
    // Both a missing transport and a dump without translator lines skip the mark but not the wait.
    // A failed write is reported to the debug output only, and the command still succeeds.
    if (transport != nullptr && (transport->GetDumpMask() & reg::CPRICtrlCom::kDumpTranslatorLines) != 0) {
        // The longest line, for -2147483648, takes 18 characters and the closing null, so 32 bytes
        // are enough.
        char line[32];
        std::snprintf(line, sizeof line, "#WAIT:%d\n", milliseconds);
        if (!transport->WriteDump(line, static_cast<std::uint32_t>(std::strlen(line)),
                                  reg::CPRICtrlCom::kDumpTranslatorLines)) {
            tq::win32::OutputDebugStringA("wait_ms Def file write error");
        }
    }
    // A negative count would be a wait of about 49 days as unsigned; it
    // waits nothing, the dump line above keeping the number given.
    tq::clock::sleep_for(std::chrono::milliseconds(std::max(milliseconds, 0)));
    char trace[48];
    std::snprintf(trace, sizeof trace, "[wait_ms(%d)] is run! \n", milliseconds);
    tq::win32::OutputDebugStringA(trace);
    return true;
}
