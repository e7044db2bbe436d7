/*
 * Answers whether the VKR-217 variant is present by reading its FPGA version through the panel's
 * board, then traces the outcome to the debug output.
 */
#include "commands/board.h"

#include <cstdio>
#include <string>

#include "board/BoardFunctions.h"
#include "panel/CDialogInput.h"
#include "sextant/CMacroPropertyIF.h"
#include "tq/win32/debug_output.h"

namespace {

constexpr const char* kRunName = "CMacroCategoryCmdBoard_ExistVKR217::vfRun";

}  // namespace

CMacroCategoryCmdBoard_ExistVKR217::CMacroCategoryCmdBoard_ExistVKR217(const VkrCommandContext& context)
    : CVkrMacroCommand("board", "exist_vkr217", true, false, context.boardNamespace, context)
{
}

bool CMacroCategoryCmdBoard_ExistVKR217::vfRun(CMacroPropertyIF* call)
{
    if (call->vfCheckArgCount(0, 0) == 0xFFFFFFFF || !call->vfCheckNoAssignedValue(false)) return false;
    std::string version;
    std::uint32_t value = 0;
    char trace[160];
    const bool read = ReadVkr217Version(version, value, Panel().GetBoard());
    if (read) {
        std::snprintf(trace, sizeof trace, "%s : Read register success, VKR-217 FPGA version = %s (0x%04X).\n",
                      kRunName, version.c_str(), value);
    } else {
        std::snprintf(trace, sizeof trace, "%s : Read register fail.\n", kRunName);
    }
    tq::win32::OutputDebugStringA(trace);
    // A failed read and a version of 0 both give 0; only the trace tells them apart. Neither is a
    // macro error, so the command still returns true and the macro can branch on the result.
    call->vfSetResultInt(read && value != 0 ? 1 : 0);
    return true;
}
