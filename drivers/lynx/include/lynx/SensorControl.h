#pragma once

#include "exposure/exposure_control.h"

#include "lynx/OniStatus.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class CUSBModule;

// Gain and exposure of the sensor in user units. Conf files loaded per
// index and channel turn a value into sensor register writes; values are
// checked against the limits of their conf and a failed write restores the
// stored value.
class SensorControl
{
public:
    enum Target
    {
        kGain = 0,
        kExposure = 1
    };
    static constexpr int kTargets = 2;
    static constexpr int kIndexes = 4;
    static constexpr int kChannels = 4;

    explicit SensorControl(CUSBModule* usbModule);
    ~SensorControl();
    SensorControl(const SensorControl&) = delete;
    SensorControl& operator=(const SensorControl&) = delete;

    OniStatus LoadConf(int index, int channel, const std::string& path);

    OniStatus SetGain(int index, int channel, double value);
    OniStatus GetGain(int index, int channel, double* value);
    OniStatus GetGainMin(int index, int channel, double* value);
    OniStatus GetGainMax(int index, int channel, double* value);
    OniStatus SetExposure(int index, int channel, double value);
    OniStatus GetExposure(int index, int channel, double* value);
    OniStatus GetExposureMin(int index, int channel, double* value);
    OniStatus GetExposureMax(int index, int channel, double* value);

    bool SetValue(int target, int index, int channel, double value);
    bool GetValue(int target, int index, int channel, double* value);
    bool GetMinValue(int target, int index, int channel, double* value);
    bool GetMaxValue(int target, int index, int channel, double* value);

    void Clear();
    void ApplyMinimum();

    // The installed exposure profile, or null.
    const ExposureSpec* Profile(int target, int index, int channel) const;

private:
    // The checks every public operation runs before its inner operation.
    OniStatus Checked(const char* operation, int target, int index, int channel, const char* inner,
                      const std::function<bool()>& run);
    // The control of (target, index); null when out of range or not loaded.
    ExposureControl* Control(int target, int index) const;
    bool Calculate(int target, int index, int channel, ExposureResult* result);
    bool WriteRegisters(const ExposureResult& result);

    CUSBModule* m_usbModule;
    std::array<std::array<std::unique_ptr<ExposureControl>, kIndexes>, kTargets> m_controls;
    std::array<std::uint32_t, kChannels> m_shutter04Count{};
};
