#pragma once

// The LYNX stream's property objects: a value of a fixed size read and
// written through a size check, the video mode, and the sensor control's
// gain and exposure entries.

#include <cstdint>
#include <vector>

#include "lynx/OniStatus.h"

class LynxDevice;
class LynxImageStream;
class SensorControl;

namespace ZV {

class PropertyBase
{
public:
    explicit PropertyBase(std::uint32_t expectedSize) : expectedSize(expectedSize) {}
    virtual ~PropertyBase() = default;

    OniStatus Get(void* data, int* size);
    OniStatus Set(const void* data, int size);

protected:
    virtual OniStatus ReadValue(void*) { return ONI_STATUS_NOT_SUPPORTED; }
    virtual OniStatus WriteValue(const void*) { return ONI_STATUS_NOT_SUPPORTED; }

    const std::uint32_t expectedSize;
};

}  // namespace ZV

class LynxPropertyVideoMode : public ZV::PropertyBase
{
public:
    LynxPropertyVideoMode(LynxImageStream& stream, LynxDevice& device);

    const OniVideoMode& Current() const { return m_mode; }
    static bool IsUndefined(const OniVideoMode& mode);
    void Reset(const OniVideoMode& mode) { m_mode = mode; }
    // Takes the first of the device's modes when the current one is not
    // among them (the undefined mode never is); none keeps it.
    void FollowSupported(const std::vector<OniVideoMode>& supported);

protected:
    OniStatus ReadValue(void* data) override;
    OniStatus WriteValue(const void* data) override;

private:
    LynxImageStream& m_stream;
    LynxDevice& m_device;
    OniVideoMode m_mode{ONI_PIXEL_FORMAT_GRAY16, 0, 0, 0};
};

class LynxPropertySensorCtrl : public ZV::PropertyBase
{
public:
    LynxPropertySensorCtrl(LynxImageStream& stream, SensorControl& sensorControl)
        : PropertyBase(0), m_stream(stream), m_sensorControl(sensorControl)
    {
    }

    // The gain and exposure entries' check of their ExposureValueParam.
    static OniStatus CheckData(const void* data, int size);
    SensorControl& Control() { return m_sensorControl; }

private:
    LynxImageStream& m_stream;
    SensorControl& m_sensorControl;
};
