/*
 * Checks the caller's buffer before a property is read or written, and keeps the stream's video
 * mode. Get and Set test pointer and size, then hand over to ReadValue and WriteValue, which can
 * therefore copy without checking again. A new mode must be well formed, arrive while capture is
 * idle and match the device's list if there is one.
 */
#include "lynx/PropertyBase.h"

#include <algorithm>
#include <cstring>

#include "LogSources.h"
#include "lynx/LynxDevice.h"
#include "lynx/LynxImageStream.h"
#include "vocabulary/capture_records.h"

namespace {

bool SameMode(const OniVideoMode& a, const OniVideoMode& b)
{
    return a.pixelFormat == b.pixelFormat && a.resolutionX == b.resolutionX && a.resolutionY == b.resolutionY &&
           a.fps == b.fps;
}

bool IsAmong(const OniVideoMode& mode, const std::vector<OniVideoMode>& supported)
{
    return std::any_of(supported.begin(), supported.end(),
                       [&](const OniVideoMode& candidate) { return SameMode(candidate, mode); });
}

}  // namespace

namespace ZV {

OniStatus PropertyBase::Get(void* data, int* size)
{
    // The size must match exactly; a negative one turns into a large unsigned number, so -1 is
    // compared as 4294967295.
    if (data == nullptr || size == nullptr || static_cast<std::uint32_t>(*size) != expectedSize) {
        return ONI_STATUS_BAD_PARAMETER;
    }
    return ReadValue(data);
}

OniStatus PropertyBase::Set(const void* data, int size)
{
    if (data == nullptr || static_cast<std::uint32_t>(size) != expectedSize) return ONI_STATUS_BAD_PARAMETER;
    return WriteValue(data);
}

}  // namespace ZV

LynxPropertyVideoMode::LynxPropertyVideoMode(LynxImageStream& stream, LynxDevice& device)
    : PropertyBase(sizeof(OniVideoMode)), m_stream(stream), m_device(device)
{
}

// The marker for "no mode yet" is GRAY16 with zero width, height and rate; zeros with another
// pixel format do not count as undefined.
bool LynxPropertyVideoMode::IsUndefined(const OniVideoMode& mode)
{
    return SameMode(mode, OniVideoMode{ONI_PIXEL_FORMAT_GRAY16, 0, 0, 0});
}

OniStatus LynxPropertyVideoMode::ReadValue(void* data)
{
    if (IsUndefined(m_mode)) {
        LogMessage(kVideoModeLog, XN_LOG_INFO, "Undefined videoMode");
        return ONI_STATUS_NOT_SUPPORTED;
    }
    std::memcpy(data, &m_mode, sizeof m_mode);
    return ONI_STATUS_OK;
}

OniStatus LynxPropertyVideoMode::WriteValue(const void* data)
{
    OniVideoMode mode;
    std::memcpy(&mode, data, sizeof mode);
    if (mode.resolutionX < 0 || mode.resolutionY < 0 || mode.fps < 0 || IsUndefined(mode)) {
        LogMessage(kVideoModeLog, XN_LOG_ERROR, "Invalid VideoMode parameter");
        return ONI_STATUS_BAD_PARAMETER;
    }
    if (m_stream.IsCaptureRunning()) {
        LogMessage(kVideoModeLog, XN_LOG_ERROR, "Couldn't set VideoMode during capture");
        return ONI_STATUS_OUT_OF_FLOW;
    }
    const auto& supported = m_device.GetVideoModes();
    // An empty list means there is nothing to compare with, so the mode is accepted.
    if (!supported.empty() && !IsAmong(mode, supported)) {
        LogMessage(kVideoModeLog, XN_LOG_INFO, "Not supported videoMode");
        return ONI_STATUS_ERROR;
    }
    m_mode = mode;
    return ONI_STATUS_OK;
}

void LynxPropertyVideoMode::FollowSupported(const std::vector<OniVideoMode>& supported)
{
    // Keeps the current mode if the new list still has it, and otherwise takes the first entry. An
    // empty list changes nothing. This path skips the capture check in WriteValue.
    if (!supported.empty() && !IsAmong(m_mode, supported)) m_mode = supported.front();
}

OniStatus LynxPropertySensorCtrl::CheckData(const void* data, int size)
{
    if (data == nullptr) {
        LogMessage(kSensorCtrlLog, XN_LOG_ERROR, "pData is NULL");
        return ONI_STATUS_BAD_PARAMETER;
    }
    if (size != static_cast<int>(sizeof(ExposureValueParam))) {
        LogMessage(kSensorCtrlLog, XN_LOG_ERROR, "Unexpected size: %d != %d", size,
                   static_cast<int>(sizeof(ExposureValueParam)));
        return ONI_STATUS_BAD_PARAMETER;
    }
    return ONI_STATUS_OK;
}
