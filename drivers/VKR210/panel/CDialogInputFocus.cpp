/*
 * Keeps the focus state of the channels and runs a focus macro file against it. The setters and
 * getters work on macro paths, current positions and end positions under m_deviceLock.
 * RunFocusControl stores the button kind, the move position and the channel in members first, so
 * that the getters answer for this request while RunFocusMacro loads and runs the channel's file.
 */
#include "commands/registration.h"
#include "oniutil/log.h"
#include "panel/CDialogInput.h"
#include "sextant/CMacroFileIF.h"

bool CDialogInput::SetFocusMacro(const CString& path, std::uint32_t channel)
{
    Lock hold(m_deviceLock);
    if (channel >= kFocusMacroPlaces) return false;
    // The list grows only as far as the highest channel set: channel 3 on an empty list makes four
    // places, the first three empty. The check above bounds that growth.
    if (m_focusMacroPaths.size() <= channel) m_focusMacroPaths.resize(channel + 1);
    m_focusMacroPaths[channel] = path;
    return true;
}

CString CDialogInput::GetFocusMacro(std::uint32_t channel)
{
    Lock hold(m_deviceLock);
    return channel < m_focusMacroPaths.size() ? m_focusMacroPaths[channel] : CString();
}

bool CDialogInput::GetCurrentFocusPosition(std::uint32_t channel, std::uint32_t* position)
{
    Lock hold(m_deviceLock);
    if (!m_config.IsValidChannel(channel) || position == nullptr) return false;
    *position = m_currentFocusPosition[channel];
    return true;
}

bool CDialogInput::SetCurrentFocusPosition(std::uint32_t channel, std::uint32_t position)
{
    Lock hold(m_deviceLock);
    if (!m_config.IsValidChannel(channel)) return false;
    m_currentFocusPosition[channel] = position;
    return true;
}

std::uint32_t CDialogInput::GetFocusButtonKind()
{
    Lock hold(m_deviceLock);
    return m_focusButtonKind;
}

std::uint32_t CDialogInput::GetFocusMovePosition()
{
    Lock hold(m_deviceLock);
    return m_focusMovePosition;
}

bool CDialogInput::SetFocusMaxPosition(int channel, int position)
{
    Lock hold(m_deviceLock);
    // An entry exists only once it has been set, which lets GetFocusEnd tell an unset channel from
    // a position of 0.
    m_focusMaxPositions[channel] = position;
    return true;
}

bool CDialogInput::SetFocusMinPosition(int channel, int position)
{
    Lock hold(m_deviceLock);
    m_focusMinPositions[channel] = position;
    return true;
}

// The lookup takes the lock itself, so its two callers only pass a reference to their map and read
// nothing from it unlocked. On failure *position is left alone.
bool CDialogInput::GetFocusEnd(const std::map<int, int>& ends, const char* which, int channel, int* position)
{
    Lock hold(m_deviceLock);
    const auto found = ends.find(channel);
    if (found == ends.end() || position == nullptr) {
        xnLogWarning(m_config.logMasks.dialogInput, "Failed to get %s focus position [ch:%d]", which, channel);
        return false;
    }
    *position = found->second;
    return true;
}

bool CDialogInput::GetFocusMaxPosition(int channel, int* position)
{
    return GetFocusEnd(m_focusMaxPositions, "Max", channel, position);
}

bool CDialogInput::GetFocusMinPosition(int channel, int* position)
{
    return GetFocusEnd(m_focusMinPositions, "Min", channel, position);
}

bool CDialogInput::RunFocusMacro(const CString& path, CString& errorText)
{
    CMacroFileIF* file = CreateMacroFile(m_config.macroNamespace, false);
    if (file == nullptr) {
        errorText = "Create MacroFile failed.";
        return false;
    }
    // Registration, load and run follow in this order, and the first failure skips the rest.
    bool done = RegisterVkrMacroCategories(file, this, &m_translator, false);
    if (!done) {
        errorText = "Failed to register macro category";
    } else if (!file->vfLoad(path)) {
        errorText = "Focus control file is not assigned.";
        done = false;
    } else {
        done = file->vfRun();
    }
    // The macro file's own messages are appended to the text set above, so they have to be
    // collected before DeleteMacroFile.
    if (!done) {
        for (std::uint32_t i = 0; i < file->vfGetErrorCount(); ++i) {
            errorText += file->vfGetErrorMessage(i);
            errorText += "\r\n";
        }
        xnLogError(m_config.logMasks.dialogInput, "%s", errorText.GetString());
    }
    DeleteMacroFile(file);
    return done;
}

bool CDialogInput::RunFocusControl(std::uint32_t buttonKind, std::uint32_t movePosition, std::uint32_t channel,
                                   CString& errorText)
{
    Lock hold(m_deviceLock);
    errorText.Empty();
    // The lock is held through the whole run, so another thread waits above and does not get here.
    // The flag turns away a nested call on the running thread, which the lock lets through.
    if (m_focusRunning) {
        errorText = "Focus control is already running.";
        xnLogError(m_config.logMasks.dialogInput, "%s", errorText.GetString());
        return false;
    }
    const CString path = GetFocusMacro(channel);
    // A channel outside the board has no per-channel state to keep.
    const bool known = m_config.IsValidChannel(channel);
    // Kept so that a failed run can put the position back: if it was 120 and became 300 before the
    // failure, 120 returns.
    const std::uint32_t kept = known ? m_currentFocusPosition[channel] : 0;
    if (known) {
        m_currentChannel = channel;
    } else {
        xnLogError(m_config.logMasks.dialogInput, "Invalid range channel: ch=%d", static_cast<int>(channel));
    }
    m_focusButtonKind = buttonKind;
    m_focusMovePosition = movePosition;
    m_focusRunning = true;
    const bool done = RunFocusMacro(path, errorText);
    m_focusRunning = false;
    if (done) return true;
    if (known) m_currentFocusPosition[channel] = kept;
    return false;
}
