/*
 * Reads, sets and bounds a gain or exposure value through the input panel, for the channel and
 * index named in the caller's record. Each hook goes through Checked, which copies the record,
 * takes the device lock, has the register access check index and channel, and only then hands
 * panel and record to the hook's lambda. Value, maximum and minimum share Read, since they differ
 * just in the panel method called. A refused set asks the panel for both limits, to tell a value
 * out of range from another failure.
 */
#include "stream/VkrPropertyExposureValue.h"

#include <cstring>
#include <mutex>

#include "access/RegisterAccess.h"
#include "panel/CDialogInput.h"
#include "vocabulary/capture_records.h"

namespace {

ExposureValueParam RecordOf(const void* data)
{
    ExposureValueParam param;
    std::memcpy(&param, data, sizeof(param));
    return param;
}

// Overwrites the bytes of the value field alone, so the index and channel the caller filled in
// stay as they were.
void WriteValue(void* data, double value)
{
    std::memcpy(static_cast<char*>(data) + offsetof(ExposureValueParam, value), &value, sizeof(value));
}

int ToInt(std::uint32_t value)
{
    return static_cast<int>(value);
}

}  // namespace

VkrPropertyExposureValue::VkrPropertyExposureValue(RegisterAccess& access, const VkrBoardConfig& config,
                                                   const DriverMessages& messages, int target)
    : VkrProperty(sizeof(ExposureValueParam), config.logMasks.property),
      access_(access),
      messages_(messages),
      target_(target)
{
}

// The lock is held until `use` returns, so the check and the panel access are one step for other
// holders of the device lock.
template <class Use>
OniStatus VkrPropertyExposureValue::Checked(const void* data, Use use)
{
    const ExposureValueParam param = RecordOf(data);
    std::lock_guard lock(access_.DeviceLock());
    const int index = ToInt(param.index);
    const int channel = ToInt(param.channel);
    const int status = target_ == VkrPropertyGain::kTarget ? access_.CheckGain(index, channel)
                                                           : access_.CheckExposure(index, channel);
    // Zero means passed; another result goes to the caller unchanged as its status.
    if (status != 0) return static_cast<OniStatus>(status);
    CDialogInput* panel = access_.GetDialogInput();
    // The null test comes first, so `use` can take the panel by reference. A missing panel and a
    // false from `use` both become ONI_STATUS_ERROR.
    return panel != nullptr && use(*panel, param) ? ONI_STATUS_OK : ONI_STATUS_ERROR;
}

OniStatus VkrPropertyExposureValue::Read(void* data, ReadOperation read)
{
    return Checked(data, [&](CDialogInput& panel, const ExposureValueParam& param) {
        double value = 0;
        // On failure the caller's record is left unwritten, as the result lands in a local first.
        if (!(panel.*read)(target_, ToInt(param.index), param.channel, &value)) return false;
        WriteValue(data, value);
        return true;
    });
}

OniStatus VkrPropertyExposureValue::DoGetValue(void* data)
{
    return Read(data, &CDialogInput::GetValue);
}

OniStatus VkrPropertyExposureValue::DoSetValue(const void* data)
{
    return Checked(data, [&](CDialogInput& panel, const ExposureValueParam& param) {
        if (panel.SetValue(target_, ToInt(param.index), param.channel, param.value)) return true;
        ReportOutOfLimits(panel, param);
        return false;
    });
}

void VkrPropertyExposureValue::ReportOutOfLimits(CDialogInput& panel, const ExposureValueParam& param) const
{
    const int index = ToInt(param.index);
    double minimum = 0;
    double maximum = 0;
    if (!panel.GetMinValue(target_, index, param.channel, &minimum) ||
        !panel.GetMaxValue(target_, index, param.channel, &maximum)) {
        // Without both limits nothing can be said about the range, so the set fails with no
        // message from here.
        return;
    }
    // Written so that NaN is reported too.
    if (param.value >= minimum && param.value <= maximum) return;
    DRIVER_ERROR(messages_, "%s %g is out of its range %g..%g (channel %u, index %d)",
                 target_ == VkrPropertyGain::kTarget ? "Gain" : "Exposure", param.value, minimum, maximum,
                 static_cast<unsigned>(param.channel), index);
}

OniStatus VkrPropertyExposureValue::DoGetMax(void* data)
{
    return Read(data, &CDialogInput::GetMaxValue);
}

OniStatus VkrPropertyExposureValue::DoGetMin(void* data)
{
    return Read(data, &CDialogInput::GetMinValue);
}
