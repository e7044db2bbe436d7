/*
 * Keeps the gain and shutter values per target, index and channel and turns a new value into
 * sensor register writes. InstallExposureProfile fills a table place; the other calls reach it
 * through ControlAt and ProfileAt, which give null for anything absent. SetValue asks the profile
 * for its limits, stores the value, calculates again for the registers and writes them, putting
 * the old value back if the later steps fail.
 */
#include <algorithm>

#include "exposure/exposure_control.h"
#include "oniutil/log.h"
#include "panel/CDialogInput.h"

namespace {

// Targets 0 to 1 and indexes 0 to 3 pass; a macro's index 4 arrives as 3, the last place.
bool InTable(int target, int index)
{
    return target >= 0 && target < CDialogInput::kTargetCount && index >= 0 && index < CDialogInput::kIndexCount;
}

}  // namespace

ExposureControl* CDialogInput::ControlAt(int target, int index) const
{
    return InTable(target, index) ? m_exposureTable[target][index].get() : nullptr;
}

ExposureSpec* CDialogInput::ProfileAt(int target, int index, std::uint32_t channel) const
{
    const ExposureControl* control = ControlAt(target, index);
    // Both vectors are checked because LimitOf and SetValue read values[channel] without a further
    // test once a profile is returned.
    if (control == nullptr || channel >= control->specs.size() || channel >= control->values.size()) return nullptr;
    return control->specs[channel].get();
}

bool CDialogInput::HasExposureProfile(int target, int index, std::uint32_t channel)
{
    Lock hold(m_deviceLock);
    return ProfileAt(target, index, channel) != nullptr;
}

bool CDialogInput::InstallExposureProfile(int target, int index, std::uint32_t channel,
                                          std::unique_ptr<ExposureSpec> profile)
{
    Lock hold(m_deviceLock);
    if (!InTable(target, index) || !m_config.IsValidChannel(channel) || !profile) return false;
    // The place is created only after every argument has passed, so a refused call leaves an empty
    // place empty.
    auto& control = m_exposureTable[target][index];
    if (!control) control = std::make_unique<ExposureControl>();
    control->SetSpec(std::move(profile), static_cast<int>(channel));
    return true;
}

bool CDialogInput::GetValue(int target, int index, std::uint32_t channel, double* value)
{
    Lock hold(m_deviceLock);
    const ExposureControl* control = ControlAt(target, index);
    // Only the stored value is needed here, so a channel can have one to return even where no
    // profile is installed.
    if (control == nullptr || channel >= control->values.size() || value == nullptr) {
        xnLogError(m_config.logMasks.dialogInput, "Failed to get value: ch=%d target=%d index=%d",
                   static_cast<int>(channel), target, index);
        return false;
    }
    *value = control->values[channel];
    return true;
}

bool CDialogInput::LimitOf(int target, int index, std::uint32_t channel, bool upper, double* value)
{
    Lock hold(m_deviceLock);
    const ExposureSpec* profile = ProfileAt(target, index, channel);
    ExposureResult result;
    // The null tests must come first: a profile that was found proves that ControlAt is not null
    // and that the channel lies within values.
    if (profile == nullptr || value == nullptr ||
        !profile->Calculate(ControlAt(target, index)->values[channel], UNIT_TIME, &result)) {
        xnLogError(m_config.logMasks.dialogInput, "Failed to get register table: ch=%d target=%d index=%d",
                   static_cast<int>(channel), target, index);
        return false;
    }
    *value = upper ? result.limits[UNIT_TIME].maximum : result.limits[UNIT_TIME].minimum;
    return true;
}

bool CDialogInput::GetMinValue(int target, int index, std::uint32_t channel, double* value)
{
    return LimitOf(target, index, channel, false, value);
}

bool CDialogInput::GetMaxValue(int target, int index, std::uint32_t channel, double* value)
{
    return LimitOf(target, index, channel, true, value);
}

// Puts back the stored value only; no sensor register is written.
void CDialogInput::RestoreValue(ExposureControl& control, std::uint32_t channel, double value)
{
    control.SetValue(UNIT_TIME, value, static_cast<int>(channel));
}

bool CDialogInput::SetValue(int target, int index, std::uint32_t channel, double value)
{
    Lock hold(m_deviceLock);
    const char* mask = m_config.logMasks.dialogInput;
    const int ch = static_cast<int>(channel);
    const ExposureSpec* profile = ProfileAt(target, index, channel);
    ExposureResult result;
    if (profile == nullptr || !profile->Calculate(ControlAt(target, index)->values[channel], UNIT_TIME, &result)) {
        xnLogError(mask, "Failed to get register table: ch=%d target=%d index=%d", ch, target, index);
        return false;
    }
    // This refers into result, so the limits must be used before result is reset further down.
    const UnitLimits& limits = result.limits[UNIT_TIME];
    // Written so that NaN, which compares false with everything, is refused too.
    if (!(value >= limits.minimum && value <= limits.maximum)) {
        xnLogError(mask, "Invalid range value: ch=%d target=%d index=%d min=%f max=%f", ch, target, index,
                   limits.minimum, limits.maximum);
        return false;
    }
    ExposureControl& control = *ControlAt(target, index);
    // Must be read before SetValue replaces it, as the failure paths below need it.
    const double previous = control.values[channel];
    if (!control.SetValue(UNIT_TIME, value, ch)) {
        xnLogError(mask, "Failed to set value: ch=%d target=%d index=%d", ch, target, index);
        return false;
    }
    // Starts from an empty result so that no limits or registers of the old value carry over into
    // the second calculation.
    result = ExposureResult{};
    if (!profile->Calculate(control.values[channel], UNIT_TIME, &result)) {
        xnLogError(mask, "Failed to get register table: ch=%d target=%d index=%d", ch, target, index);
        RestoreValue(control, channel, previous);
        return false;
    }
    bool written = false;
    // However many registers the calculation reports, at most kMaxRegisterEntries are visited.
    const auto count = std::min<std::uint32_t>(result.registerCount, kMaxRegisterEntries);
    for (std::uint32_t i = 0; i < count; ++i) {
        const RegisterField& field = result.registers[i];
        // Disabled fields are skipped, and a failed write does not stop the loop; one written
        // field is enough for success.
        if (field.enabled != 0 && WriteSensorField(field.address, field.lsb, field.length, field.value, channel)) {
            written = true;
        }
    }
    // With no field written the sensor still has its earlier setting, so the stored value goes
    // back to match it. This also covers a result with no enabled fields.
    if (!written) {
        xnLogError(mask, "Failed to write register error: ch=%d target=%d index=%d", ch, target, index);
        RestoreValue(control, channel, previous);
        return false;
    }
    return true;
}
