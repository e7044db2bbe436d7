#pragma once

#include <cstdint>

#include "config/VkrBoardConfig.h"
#include "stream/VkrProperty.h"
#include "vocabulary/driver_messages.h"

class CDialogInput;
class RegisterAccess;

// Gain (target 0) or exposure (target 1) of one channel and exposure-control
// index, in the unit of the loaded exposure profile, with its limits; record
// ExposureValueParam. Every hook first checks index, channel and that a
// profile is loaded. A value out of the limits is refused with the value and
// the limits in `messages`, which reach the application's extended error.
class VkrPropertyExposureValue : public VkrProperty
{
public:
    VkrPropertyExposureValue(RegisterAccess& access, const VkrBoardConfig& config, const DriverMessages& messages,
                             int target);

protected:
    OniStatus DoGetValue(void* data) override;
    OniStatus DoSetValue(const void* data) override;
    OniStatus DoGetMax(void* data) override;
    OniStatus DoGetMin(void* data) override;

private:
    // Runs `use` on the input panel and the record once index and channel
    // pass and an exposure profile is loaded, under the device's lock.
    template <class Use>
    OniStatus Checked(const void* data, Use use);
    using ReadOperation = bool (CDialogInput::*)(int target, int index, std::uint32_t channel, double* value);
    // A value or limit read through the panel into the record's value.
    OniStatus Read(void* data, ReadOperation read);
    // After a refused value: says so when it lies outside the limits.
    void ReportOutOfLimits(CDialogInput& panel, const ExposureValueParam& param) const;

    RegisterAccess& access_;
    const DriverMessages messages_;
    const int target_;
};

class VkrPropertyGain final : public VkrPropertyExposureValue
{
public:
    static constexpr int kTarget = 0;
    VkrPropertyGain(RegisterAccess& access, const VkrBoardConfig& config, const DriverMessages& messages)
        : VkrPropertyExposureValue(access, config, messages, kTarget)
    {
    }
};

class VkrPropertyExposure final : public VkrPropertyExposureValue
{
public:
    static constexpr int kTarget = 1;
    VkrPropertyExposure(RegisterAccess& access, const VkrBoardConfig& config, const DriverMessages& messages)
        : VkrPropertyExposureValue(access, config, messages, kTarget)
    {
    }
};
