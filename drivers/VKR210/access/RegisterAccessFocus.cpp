/*
 * Checks that exposure profiles and focus macros are loaded for a channel, and moves the focus by
 * running that channel's focus macro through the input panel. The public calls validate their
 * arguments under the device mutex and return small status codes, with 0 for success. Driving the
 * lens to an end also records where it stopped, and those recorded ends are the limits
 * SetFocusPosition checks a requested position against.
 */
#include "access/RegisterAccess.h"
#include "oniutil/log.h"
#include "panel/CDialogInput.h"

bool RegisterAccess::IsChannelInRange(int channel) const
{
    if (m_config.IsValidChannel(channel)) return true;
    xnLogError(m_config.logMasks.registerAccess, "Invalid range channel: ch=%d", channel);
    return false;
}

// `target` selects the kind of profile: CheckGain passes 0 and CheckExposure passes 1. The ranges
// are tested before the panel is asked, so a negative channel never reaches the unsigned cast.
int RegisterAccess::CheckExposureTarget(int target, int index, int channel)
{
    Lock hold(m_deviceLock);
    if (index < 0 || index >= kExposureIndexCount) {
        xnLogError(m_config.logMasks.registerAccess, "Invalid range index: index=%d", index);
        return 4;
    }
    if (!IsChannelInRange(channel)) return 4;
    if (!m_inputPanel || !m_inputPanel->HasExposureProfile(target, index, static_cast<std::uint32_t>(channel))) {
        xnLogError(m_config.logMasks.registerAccess, "Not loaded conf file: ch=%d index=%d", channel, index);
        return 5;
    }
    return 0;
}

int RegisterAccess::CheckGain(int index, int channel)
{
    return CheckExposureTarget(0, index, channel);
}

int RegisterAccess::CheckExposure(int index, int channel)
{
    return CheckExposureTarget(1, index, channel);
}

int RegisterAccess::CheckFocusFile(int channel)
{
    Lock hold(m_deviceLock);
    if (!IsChannelInRange(channel)) return 4;
    // A missing panel and an empty macro name give the same answer, 5. A result of 0 therefore
    // also tells callers that m_inputPanel can be dereferenced.
    if (!m_inputPanel || m_inputPanel->GetFocusMacro(static_cast<std::uint32_t>(channel)).IsEmpty()) {
        xnLogError(m_config.logMasks.registerAccess, "Focus control file is not assigned: ch=%d", channel);
        return 5;
    }
    return 0;
}

// Expects the device mutex held and CheckFocusFile passed, since it uses the panel without a null
// test. `movePosition` is either a real position or one of the panel's end-of-range constants.
int RegisterAccess::MoveFocus(int channel, std::uint32_t movePosition)
{
    CString errorText;
    if (m_inputPanel->RunFocusControl(CDialogInput::kFocusButtonMove, movePosition,
                                      static_cast<std::uint32_t>(channel), errorText)) {
        return 0;
    }
    xnLogWarning(m_config.logMasks.dialogInput, "Failed to Focus control: ch=%d %s", channel, errorText.GetString());
    xnLogError(m_config.logMasks.registerAccess, "Failed to set Focus: ch=%d %s", channel, errorText.GetString());
    return 1;
}

int RegisterAccess::SetFocusPosition(int channel, int position)
{
    Lock hold(m_deviceLock);
    if (const int status = CheckFocusFile(channel); status != 0) return status;
    int maximum = 0;
    int minimum = 0;
    // Both limits must be known before a position can be judged. If either is missing, the call
    // ends with 1 and the lens stays where it is.
    if (!m_inputPanel->GetFocusMaxPosition(channel, &maximum) || !m_inputPanel->GetFocusMinPosition(channel, &minimum)) {
        return 1;
    }
    // Both ends are allowed: with limits 100 and 900, a request for 900 moves the lens and 901
    // returns 4. The comparison is made on signed values, before the cast below.
    if (position < minimum || position > maximum) {
        xnLogError(m_config.logMasks.registerAccess, "Invalid range focus value: ch=%d min=%d max=%d", channel, minimum,
                   maximum);
        return 4;
    }
    return MoveFocus(channel, static_cast<std::uint32_t>(position));
}

int RegisterAccess::MoveFocusToEnd(int channel, bool maximum)
{
    Lock hold(m_deviceLock);
    if (const int status = CheckFocusFile(channel); status != 0) return status;
    const std::uint32_t target = maximum ? CDialogInput::kFocusToMaximum : CDialogInput::kFocusToMinimum;
    // A failed move returns here, so the recorded limit keeps its earlier value.
    if (const int status = MoveFocus(channel, target); status != 0) return status;
    // The macro reports where the lens stopped: that end of the range.
    std::uint32_t position = 0;
    m_inputPanel->GetCurrentFocusPosition(static_cast<std::uint32_t>(channel), &position);
    if (maximum) {
        m_inputPanel->SetFocusMaxPosition(channel, static_cast<int>(position));
    } else {
        m_inputPanel->SetFocusMinPosition(channel, static_cast<int>(position));
    }
    return 0;
}

int RegisterAccess::MoveFocusToMaximum(int channel)
{
    return MoveFocusToEnd(channel, true);
}

int RegisterAccess::MoveFocusToMinimum(int channel)
{
    return MoveFocusToEnd(channel, false);
}
