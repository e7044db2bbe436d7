/*
 * Reads, limits and applies gain and exposure values for the loaded profiles. The public calls go
 * through Checked, which validates the slot before running the inner step. Limits come from a
 * calculation on the value currently stored, so reading a minimum or maximum needs a profile and a
 * stored value. Setting checks those limits, stores the value, calculates again and sends the
 * resulting registers to the sensor, restoring the stored value if that fails.
 */
#include "lynx/SensorControl.h"

#include "LogSources.h"
#include "lynx/USBModule.h"

// The inner step comes as a callable so that it runs only after index, channel and profile have
// passed. Bad numbers give BAD_PARAMETER, while a missing profile or a failed step gives ERROR;
// operation and inner serve only the log text.
OniStatus SensorControl::Checked(const char* operation, int target, int index, int channel, const char* inner,
                                 const std::function<bool()>& run)
{
    if (index < 0 || index >= kIndexes) {
        LogMessage(kSensorControlLog, XN_LOG_ERROR, "[%s] Index argument is out of renge. index = %d", operation,
                   index);
        return ONI_STATUS_BAD_PARAMETER;
    }
    if (channel < 0 || channel >= kChannels) {
        LogMessage(kSensorControlLog, XN_LOG_ERROR, "[%s] Ch argument is out of renge. ch = %d", operation, channel);
        return ONI_STATUS_BAD_PARAMETER;
    }
    if (Profile(target, index, channel) == nullptr) {
        LogMessage(kSensorControlLog, XN_LOG_ERROR, "[%s] Conf not loaded. ch = %d, index = %d", operation, channel,
                   index);
        return ONI_STATUS_ERROR;
    }
    if (!run()) {
        LogMessage(kSensorControlLog, XN_LOG_ERROR, "[%s] %s() error.", operation, inner);
        return ONI_STATUS_ERROR;
    }
    return ONI_STATUS_OK;
}

OniStatus SensorControl::SetGain(int index, int channel, double value)
{
    return Checked("SetGain", kGain, index, channel, "SetValue",
                   [&] { return SetValue(kGain, index, channel, value); });
}

OniStatus SensorControl::GetGain(int index, int channel, double* value)
{
    return Checked("GetGain", kGain, index, channel, "GetValue",
                   [&] { return GetValue(kGain, index, channel, value); });
}

OniStatus SensorControl::GetGainMin(int index, int channel, double* value)
{
    return Checked("GetGainMin", kGain, index, channel, "GetMinValue",
                   [&] { return GetMinValue(kGain, index, channel, value); });
}

OniStatus SensorControl::GetGainMax(int index, int channel, double* value)
{
    return Checked("GetGainMax", kGain, index, channel, "GetMaxValue",
                   [&] { return GetMaxValue(kGain, index, channel, value); });
}

OniStatus SensorControl::SetExposure(int index, int channel, double value)
{
    return Checked("SetExposure", kExposure, index, channel, "SetValue",
                   [&] { return SetValue(kExposure, index, channel, value); });
}

OniStatus SensorControl::GetExposure(int index, int channel, double* value)
{
    return Checked("GetExposure", kExposure, index, channel, "GetValue",
                   [&] { return GetValue(kExposure, index, channel, value); });
}

OniStatus SensorControl::GetExposureMin(int index, int channel, double* value)
{
    return Checked("GetExposureMin", kExposure, index, channel, "GetMinValue",
                   [&] { return GetMinValue(kExposure, index, channel, value); });
}

OniStatus SensorControl::GetExposureMax(int index, int channel, double* value)
{
    return Checked("GetExposureMax", kExposure, index, channel, "GetMaxValue",
                   [&] { return GetMaxValue(kExposure, index, channel, value); });
}

// Returns the stored value without reading the sensor. The output is written only on success.
bool SensorControl::GetValue(int target, int index, int channel, double* value)
{
    const ExposureControl* control = Control(target, index);
    if (control == nullptr || channel < 0 || static_cast<std::size_t>(channel) >= control->values.size()) {
        LogMessage(kSensorControlLog, XN_LOG_ERROR, "Failed to get value: ch=%d target=%d index=%d", channel, target,
                   index);
        return false;
    }
    *value = control->values[channel];
    return true;
}

// Runs the profile on the stored value, in UNIT_TIME. The result holds both the limits and the
// register table, so the limit getters and SetValue share this step.
bool SensorControl::Calculate(int target, int index, int channel, ExposureResult* result)
{
    const ExposureSpec* profile = Profile(target, index, channel);
    double value = 0.0;
    if (profile == nullptr || !GetValue(target, index, channel, &value) ||
        !profile->Calculate(value, UNIT_TIME, result)) {
        LogMessage(kSensorControlLog, XN_LOG_ERROR, "Failed to get register table: ch=%d target=%d index=%d", channel,
                   target, index);
        return false;
    }
    return true;
}

bool SensorControl::GetMinValue(int target, int index, int channel, double* value)
{
    ExposureResult result;
    if (!Calculate(target, index, channel, &result)) {
        return false;
    }
    *value = result.limits[UNIT_TIME].minimum;
    return true;
}

// For exposure with a count of 2 on the channel, the result is limits.nominal; with a count of 1,
// or for gain, it is limits.maximum.
bool SensorControl::GetMaxValue(int target, int index, int channel, double* value)
{
    ExposureResult result;
    if (!Calculate(target, index, channel, &result)) {
        return false;
    }
    const UnitLimits& limits = result.limits[UNIT_TIME];
    // With more than one shutter04 conf on the channel, its second limit
    // bounds the exposure.
    const bool secondLimit = target == kExposure && m_shutter04Count[channel] > 1;
    *value = secondLimit ? limits.nominal : limits.maximum;
    return true;
}

bool SensorControl::WriteRegisters(const ExposureResult& result)
{
    // The count is capped at kMaxRegisterEntries so that the loop cannot index past that many
    // entries.
    const std::uint32_t count = std::min<std::uint32_t>(result.registerCount, kMaxRegisterEntries);
    for (std::uint32_t i = 0; i < count; ++i) {
        const RegisterField& field = result.registers[i];
        // Disabled entries are passed over, but still use up a place in the count.
        if (field.enabled == 0) {
            continue;
        }
        const auto address = static_cast<std::uint16_t>(field.address);
        // Each entry sends one byte, so only the low 8 bits go out: 0x123 would be sent as 0x23.
        const auto byte = static_cast<std::uint8_t>(field.value);
        if (!m_usbModule->SensorWrite(address, byte)) {
            LogMessage(kSensorControlLog, XN_LOG_ERROR, "Register Write Error. Address = 0x%04X  Value = 0x%02X",
                       address, byte);
            // Stops at the first failed write; entries before it have already been sent.
            return false;
        }
    }
    return true;
}

bool SensorControl::SetValue(int target, int index, int channel, double value)
{
    double minimum = 0.0;
    double maximum = 0.0;
    // The limits are calculated from the old value, before the new one is stored. Success here
    // also proves that the control, the profile and the channel's value exist, which the unchecked
    // accesses below depend on.
    if (!GetMinValue(target, index, channel, &minimum) || !GetMaxValue(target, index, channel, &maximum)) {
        return false;
    }
    // NaN is within no bounds.
    if (!(value >= minimum && value <= maximum)) {
        LogMessage(kSensorControlLog, XN_LOG_ERROR, "Invalid range value: %f ch=%d target=%d index=%d min=%f max=%f",
                   value, channel, target, index, minimum, maximum);
        return false;
    }
    ExposureControl& control = *Control(target, index);
    // Kept for putting back if the calculation or a register write fails.
    const double old = control.values[channel];
    if (!control.SetValue(UNIT_TIME, value, channel)) {
        LogMessage(kSensorControlLog, XN_LOG_ERROR, "Failed to set value: ch=%d target=%d index=%d", channel, target,
                   index);
        return false;
    }
    ExposureResult result;
    // The second calculation is needed because the register table must come from the value just
    // stored.
    if (!Calculate(target, index, channel, &result) || !WriteRegisters(result)) {
        // Without this, later reads and limit calculations would use a value whose calculation or
        // write had failed.
        control.values[channel] = old;
        return false;
    }
    return true;
}

// Sets each loaded profile to its minimum. Channels form the outer loop and indexes the inner one,
// and within a slot gain is set before exposure. The setters' statuses are not collected, so one
// failure does not stop the remaining slots.
void SensorControl::ApplyMinimum()
{
    // Pairs each target with its setter and with the operation name for the log; the array order
    // is the order of application.
    static constexpr struct
    {
        int target;
        const char* minimumOperation;
        OniStatus (SensorControl::*set)(int, int, double);
    } kTargetsInOrder[] = {{kGain, "GetGainMin", &SensorControl::SetGain},
                           {kExposure, "GetExposureMin", &SensorControl::SetExposure}};
    for (int channel = 0; channel < kChannels; ++channel) {
        for (int index = 0; index < kIndexes; ++index) {
            for (const auto& target : kTargetsInOrder) {
                // Empty slots are normal here, so they are skipped before a setter could log them
                // as not loaded.
                if (Profile(target.target, index, channel) == nullptr) {
                    continue;
                }
                double minimum = 0.0;
                if (!GetMinValue(target.target, index, channel, &minimum)) {
                    LogMessage(kSensorControlLog, XN_LOG_ERROR, "[%s] GetMinValue() error.", target.minimumOperation);
                    // If the minimum can't be calculated, the setter is still called, with 0.
                    minimum = 0.0;
                }
                (this->*target.set)(index, channel, minimum);
            }
        }
    }
}
