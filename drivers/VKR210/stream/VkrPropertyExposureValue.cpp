#include "stream/VkrPropertyExposureValue.h"

#include <cstring>
#include <mutex>

#include "access/RegisterAccess.h"
#include "panel/CDialogInput.h"
#include "vocabulary/capture_records.h"

namespace {

ExposureValueParam Read(const void* data)
{
    ExposureValueParam param;
    std::memcpy(&param, data, sizeof(param));
    return param;
}

void WriteValue(void* data, double value)
{
    std::memcpy(static_cast<char*>(data) + offsetof(ExposureValueParam, value), &value, sizeof(value));
}

int ToInt(std::uint32_t value)
{
    return static_cast<int>(value);
}

}  // namespace

VkrPropertyExposureValue::VkrPropertyExposureValue(RegisterAccess& access, const VkrBoardConfig& config, int target)
    : VkrProperty(sizeof(ExposureValueParam), config.logMasks.property), access_(access), target_(target)
{
}

int VkrPropertyExposureValue::Check(int index, int channel)
{
    return target_ == VkrPropertyGain::kTarget ? access_.CheckGain(index, channel)
                                               : access_.CheckExposure(index, channel);
}

OniStatus VkrPropertyExposureValue::DoGetValue(void* data)
{
    const ExposureValueParam param = Read(data);
    std::lock_guard lock(access_.DeviceLock());
    const int status = Check(ToInt(param.index), ToInt(param.channel));
    if (status != 0) return static_cast<OniStatus>(status);
    CDialogInput* panel = access_.GetDialogInput();
    double value = 0;
    if (panel == nullptr || !panel->GetValue(target_, ToInt(param.index), param.channel, &value)) {
        return ONI_STATUS_ERROR;
    }
    WriteValue(data, value);
    return ONI_STATUS_OK;
}

OniStatus VkrPropertyExposureValue::DoSetValue(const void* data)
{
    const ExposureValueParam param = Read(data);
    std::lock_guard lock(access_.DeviceLock());
    const int status = Check(ToInt(param.index), ToInt(param.channel));
    if (status != 0) return static_cast<OniStatus>(status);
    CDialogInput* panel = access_.GetDialogInput();
    if (panel == nullptr || !panel->SetValue(target_, ToInt(param.index), param.channel, param.value)) {
        return ONI_STATUS_ERROR;
    }
    return ONI_STATUS_OK;
}

OniStatus VkrPropertyExposureValue::GetLimit(void* data, Limit limit)
{
    const ExposureValueParam param = Read(data);
    std::lock_guard lock(access_.DeviceLock());
    const int status = Check(ToInt(param.index), ToInt(param.channel));
    if (status != 0) return static_cast<OniStatus>(status);
    CDialogInput* panel = access_.GetDialogInput();
    double value = 0;
    const bool read = panel != nullptr && (limit == Limit::Max
                                               ? panel->GetMaxValue(target_, ToInt(param.index), param.channel, &value)
                                               : panel->GetMinValue(target_, ToInt(param.index), param.channel, &value));
    if (!read) return ONI_STATUS_ERROR;
    WriteValue(data, value);
    return ONI_STATUS_OK;
}

OniStatus VkrPropertyExposureValue::DoGetMax(void* data)
{
    return GetLimit(data, Limit::Max);
}

OniStatus VkrPropertyExposureValue::DoGetMin(void* data)
{
    return GetLimit(data, Limit::Min);
}
