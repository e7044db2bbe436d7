/*
 * Gives macros access to the focus state kept by the input panel: the macro file of each channel,
 * the button kind, the move position and the current position. The plain getters share one guard
 * that refuses arguments and assigned values, then return what the panel reports. Focus macros are
 * run per channel, and a channel without one is skipped, so a file has to be assigned before
 * initialisation has any effect on that channel.
 */
#include "commands/focus.h"

#include <string>

#include "oniutil/log.h"
#include "panel/CDialogInput.h"
#include "panel/ExistingFile.h"

namespace {

// A getter without arguments or an assigned value.
bool NoArguments(CMacroPropertyIF* call)
{
    return call->vfCheckArgCount(0, 0) != kBadArgCount && call->vfCheckNoAssignedValue(false);
}

}  // namespace

CMacroCategoryCmdFocus_AssignMacro::CMacroCategoryCmdFocus_AssignMacro(CDialogInput& panel)
    : CVkrMacroCommand("focus", "assign_macro", false, false, kPresetPanelNamespace, panel)
{
}

bool CMacroCategoryCmdFocus_AssignMacro::vfRun(CMacroPropertyIF* call)
{
    m_channelMask = 0;
    const std::uint32_t count = call->vfCheckArgCount(1, 2);
    if (count == kBadArgCount || !call->vfCheckNoAssignedValue(false)) return false;
    std::string path;
    int mask = 0;
    if (!ReadFileArgument(call, 0, "filename is null string.", path) ||
        !ReadOptionalInt(call, count, 1, 0, kMaxChannelMask, mask)) {
        return false;
    }
    // A mask of 0 selects channel 0 alone, because it is replaced by 1. Mask 5 selects channels 0
    // and 2.
    m_channelMask = mask == 0 ? 1u : static_cast<std::uint32_t>(mask);
    const std::uint32_t places = Panel().GetConfig().focusMaskBits;
    // Mask bits at or above `focusMaskBits` are ignored.
    for (std::uint32_t channel = 0; channel < places; ++channel) {
        if ((m_channelMask & (1u << channel)) == 0) continue;
        // Checked right before each assignment, so the panel is not given a path that was not
        // found. If the check fails at a later channel, the earlier ones keep their new macro.
        if (!IsExistingFile(path)) {
            CString message;
            message.Format("File not found. (%s)", path.c_str());
            return Fail(call, message.GetString());
        }
        Panel().SetFocusMacro(path.c_str(), channel);
    }
    return true;
}

CMacroCategoryCmdFocus_ButtonKind::CMacroCategoryCmdFocus_ButtonKind(CDialogInput& panel)
    : CVkrMacroCommand("focus", "button_kind", true, false, kPresetPanelNamespace, panel)
{
}

bool CMacroCategoryCmdFocus_ButtonKind::vfRun(CMacroPropertyIF* call)
{
    return NoArguments(call) && call->vfSetResultInt(static_cast<std::int32_t>(Panel().GetFocusButtonKind()));
}

CMacroCategoryCmdFocus_CurrentPosition::CMacroCategoryCmdFocus_CurrentPosition(CDialogInput& panel)
    : CVkrMacroCommand("focus", "current_position", true, true, kPresetPanelNamespace, panel)
{
}

bool CMacroCategoryCmdFocus_CurrentPosition::vfRun(CMacroPropertyIF* call)
{
    if (call->vfCheckArgCount(0, 0) == kBadArgCount) {
        call->vfSetResultBool(false);
        return false;
    }
    const std::uint32_t channel = Panel().GetChannel();
    // Checked before the read and the write part, so neither passes the panel a channel that the
    // board configuration rejects.
    if (!Panel().GetConfig().IsValidChannel(channel)) {
        CString message;
        message.Format("Invalid range channel: ch=%d", static_cast<int>(channel));
        return Fail(call, message.GetString());
    }
    // No assigned value means the call is a read; otherwise control falls through to the write
    // below.
    if (call->vfCheckNoAssignedValue(true)) {
        std::uint32_t position = 0;
        Panel().GetCurrentFocusPosition(channel, &position);
        return call->vfSetResultInt(static_cast<std::int32_t>(position));
    }
    int position = 0;
    // The limits 0 and 0 ask for no range check; accepting or refusing the position is left to the
    // panel, whose answer becomes the result of the call.
    if (!call->vfGetAssignedInt(0, 0, &position)) return false;
    return Panel().SetCurrentFocusPosition(channel, static_cast<std::uint32_t>(position));
}

// The channel count is copied from the configuration once, when the command is created.
CMacroCategoryCmdFocus_Init::CMacroCategoryCmdFocus_Init(CDialogInput& panel)
    : CVkrMacroCommand("focus", "init", false, false, kPresetPanelNamespace, panel),
      m_channelCount(panel.GetConfig().channelCount)
{
}

bool CMacroCategoryCmdFocus_Init::vfRun(CMacroPropertyIF* call)
{
    if (!NoArguments(call)) return false;
    for (std::uint32_t channel = 0; channel < m_channelCount; ++channel) {
        if (Panel().GetFocusMacro(channel).IsEmpty()) continue;
        CString errorText;
        // The first failure ends the loop, so higher channels are not run. The channel and the
        // reason go to the log, while the macro gets only a general message.
        if (!Panel().RunFocusControl(0, 0, channel, errorText)) {
            xnLogWarning(Panel().GetConfig().logMasks.dialogInput, "Failed to Focus control: ch=%d %s",
                         static_cast<int>(channel), errorText.GetString());
            return Fail(call, "Internal error.");
        }
    }
    return true;
}

// Takes no panel, since its answer is a constant.
CMacroCategoryCmdFocus_LockFlag::CMacroCategoryCmdFocus_LockFlag()
    : CMacroCategoryBase("focus", "focus_lock_flag", true, false, kPresetPanelNamespace)
{
}

bool CMacroCategoryCmdFocus_LockFlag::vfRun(CMacroPropertyIF* call)
{
    return NoArguments(call) && call->vfSetResultInt(0);
}

CMacroCategoryCmdFocus_MovePosition::CMacroCategoryCmdFocus_MovePosition(CDialogInput& panel)
    : CVkrMacroCommand("focus", "move_position", true, false, kPresetPanelNamespace, panel)
{
}

bool CMacroCategoryCmdFocus_MovePosition::vfRun(CMacroPropertyIF* call)
{
    if (!NoArguments(call)) {
        // A refused call still leaves 0 as its result, unlike the button kind and channel getters,
        // which set none.
        call->vfSetResultInt(0);
        return false;
    }
    return call->vfSetResultInt(static_cast<std::int32_t>(Panel().GetFocusMovePosition()));
}

CMacroCategoryCmdFocus_GetCh::CMacroCategoryCmdFocus_GetCh(CDialogInput& panel)
    : CVkrMacroCommand("focus", "get_ch", true, false, kPresetPanelNamespace, panel)
{
}

bool CMacroCategoryCmdFocus_GetCh::vfRun(CMacroPropertyIF* call)
{
    return NoArguments(call) && call->vfSetResultInt(static_cast<std::int32_t>(Panel().GetChannel()));
}
