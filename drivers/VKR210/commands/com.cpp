/*
 * Checks a pixel bit width given by a macro and carries it into the grab panel's setting, then on
 * to the grabber if there is one.
 */
#include "commands/com.h"

#include <cstdio>

#include "grab/CGrab.h"
#include "panel/CDialogGrab.h"
#include "panel/CDialogInput.h"
#include "sextant/CMacroPropertyIF.h"
#include "tq/win32/debug_output.h"

namespace {

bool IsAcceptedWidth(int width)
{
    return width == 8 || width == 10 || width == 12 || width == 14 || width == 16;
}

}  // namespace

CMacroCategoryCmdCom_BitWidth::CMacroCategoryCmdCom_BitWidth(const VkrCommandContext& context)
    : CVkrMacroCommand("com", "bit_width", false, false, context.boardNamespace, context), m_icfLoad(context.icfLoad)
{
}

bool CMacroCategoryCmdCom_BitWidth::vfRun(CMacroPropertyIF* call)
{
    if (!m_icfLoad) {
        call->vfAddError("com.bit_width() can run only initialize.");
        return false;
    }
    int width = 0;
    // The engine's range check comes first, then the list of widths: 11 passes 1..31 but is
    // refused by IsAcceptedWidth, which also makes the result false.
    if (call->vfCheckArgCount(1, 1) == 0xFFFFFFFF || !call->vfGetArgInt(0, 1, 31, &width)) return false;
    if (!IsAcceptedWidth(width)) return Fail(call, "Bit Width is invalid. (8, 10, 12, 14 or 16)", FailResult::kFalse);
    m_bitWidth = static_cast<std::uint32_t>(width);
    // Success is set before the panel is looked up, so a missing grab panel or grabber does not
    // fail the command.
    call->vfSetResultBool(true);
    char trace[64];
    std::snprintf(trace, sizeof trace, "[com.bit_width(%d)] is run! \n", width);
    tq::win32::OutputDebugStringA(trace);
    CDialogGrab* grabPanel = Panel().GetGrabPanel();
    if (grabPanel != nullptr) {
        // Changes the panel's own setting in place, so the width stays there even when no grabber
        // exists to receive it.
        grabPanel->GetGrabSetting().bitDepth = width;
        if (grabPanel->GetGrabber() != nullptr) grabPanel->GetGrabber()->SetGrabSetting(grabPanel->GetGrabSetting());
    }
    return true;
}
