#pragma once

#include <cstdint>

#include "config/VkrBoardConfig.h"
#include "stream/VkrProperty.h"

class CDialogInput;
class RegisterAccess;

// Gain (target 0) or exposure (target 1) of one channel and exposure-control
// index, in the unit of the loaded exposure profile, with its limits; record
// ExposureValueParam. Every hook first checks index, channel and that a
// profile is loaded.
class VkrPropertyExposureValue : public VkrProperty
{
public:
    VkrPropertyExposureValue(RegisterAccess& access, const VkrBoardConfig& config, int target);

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

    RegisterAccess& access_;
    const int target_;
};

class VkrPropertyGain final : public VkrPropertyExposureValue
{
public:
    static constexpr int kTarget = 0;
    VkrPropertyGain(RegisterAccess& access, const VkrBoardConfig& config)
        : VkrPropertyExposureValue(access, config, kTarget)
    {
    }
};

class VkrPropertyExposure final : public VkrPropertyExposureValue
{
public:
    static constexpr int kTarget = 1;
    VkrPropertyExposure(RegisterAccess& access, const VkrBoardConfig& config)
        : VkrPropertyExposureValue(access, config, kTarget)
    {
    }
};
