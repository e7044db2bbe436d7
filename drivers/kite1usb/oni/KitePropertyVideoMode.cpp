/*
 * Keeps the pixel format and frame rate of the latest icf record beside a separate mode for
 * readers. Update changes the icf pair alone, so a load does not make DoGet succeed.
 */
#include "KitePropertyVideoMode.h"

#include "icf/ZvDeviceInfo.h"
#include "oniutil/log.h"

namespace {

constexpr const char* kVideoModeLogMask = "KitePropertyVideoMode";
constexpr OniVideoMode kUndefinedMode{ONI_PIXEL_FORMAT_GRAY16, 0, 0, 0};

}  // namespace

KitePropertyVideoMode::KitePropertyVideoMode() : PropertyBase(sizeof(OniVideoMode)), m_mode(kUndefinedMode) {}

bool KitePropertyVideoMode::IsDefined() const
{
    // One differing field is enough: fps 30 with zero resolution counts as defined, GRAY16 with
    // three zeros does not.
    return m_mode.resolutionX != 0 || m_mode.resolutionY != 0 || m_mode.fps != 0 ||
           m_mode.pixelFormat != kUndefinedMode.pixelFormat;
}

OniStatus KitePropertyVideoMode::DoGet(void* data)
{
    if (!IsDefined()) {
        xnLogInfo(kVideoModeLogMask, "Undefined videoMode");
        return ONI_STATUS_NOT_SUPPORTED;
    }
    *static_cast<OniVideoMode*>(data) = m_mode;
    return ONI_STATUS_OK;
}

OniStatus KitePropertyVideoMode::DoSet(const void*)
{
    return ONI_STATUS_NOT_SUPPORTED;
}

void KitePropertyVideoMode::Update(const ZvDeviceInfo_t* icfInfo)
{
    if (icfInfo != nullptr && icfInfo->has_mode != 0) {
        m_icfPixelFormat = icfInfo->mode.pixelFormat;
        m_icfFps = icfInfo->mode.fps;
    } else {
        // Resetting here keeps the values of an earlier icf from outliving it.
        m_icfPixelFormat = kUndefinedMode.pixelFormat;
        m_icfFps = 0;
    }
    xnLogInfo(kVideoModeLogMask, "VideoMode Info is reset");
}
