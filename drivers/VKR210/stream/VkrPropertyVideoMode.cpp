/*
 * Holds the output video mode, the receive frame mode and the header kind, pixel format and frame
 * rate handed in through SetIcfInfo. All access to these fields after construction takes lock_,
 * and callers get copies. Changes to the output mode or the receive frame mode are refused while
 * the stream captures, whereas SetIcfInfo makes no such check. Stride is derived from the output
 * mode on request, and probing is passed on to the stream.
 */
#include "stream/VkrPropertyVideoMode.h"

#include <cstring>

#include "oniutil/log.h"
#include "stream/BytesPerPixel.h"
#include "stream/VkrImageStream.h"

namespace {

// The set accepts what lies between these two numerically, so a format's enum value decides
// whether it counts as a colour format.
constexpr int kFirstColorFormat = ONI_PIXEL_FORMAT_RGB888;
constexpr int kLastColorFormat = ONI_PIXEL_FORMAT_YUYV;

}  // namespace

VkrPropertyVideoMode::VkrPropertyVideoMode(VkrImageStream& stream, const VkrBoardConfig& config)
    : VkrProperty(sizeof(OniVideoMode), config.logMasks.property),
      stream_(stream),
      mask_(config.logMasks.propertyVideoMode)
{
}

OniStatus VkrPropertyVideoMode::DoGetValue(void* data)
{
    std::lock_guard lock(lock_);
    // Until a defined mode is stored the caller gets OUT_OF_FLOW and its buffer stays unwritten.
    if (!IsDefined(output_)) {
        xnLogInfo(mask_, "Undefined videoMode");
        return ONI_STATUS_OUT_OF_FLOW;
    }
    std::memcpy(data, &output_, sizeof(output_));
    return ONI_STATUS_OK;
}

OniStatus VkrPropertyVideoMode::DoSetValue(const void* data)
{
    OniVideoMode mode;
    std::memcpy(&mode, data, sizeof(mode));
    // Only negative numbers are refused here; zero passes this test.
    if (mode.resolutionX < 0 || mode.resolutionY < 0 || mode.fps < 0) {
        xnLogError(mask_, "Invalid VideoMode parameter");
        return ONI_STATUS_BAD_PARAMETER;
    }
    if (mode.pixelFormat < kFirstColorFormat || mode.pixelFormat > kLastColorFormat) {
        xnLogError(mask_, "Not suuported pixelFormat : %d", static_cast<int>(mode.pixelFormat));
        return ONI_STATUS_BAD_PARAMETER;
    }
    // The stream is asked before lock_ is taken; no call into the stream in this code is made with
    // that lock held.
    if (stream_.IsCapturing()) {
        xnLogError(mask_, "Couldn't set video mode during capture");
        return ONI_STATUS_OUT_OF_FLOW;
    }
    std::lock_guard lock(lock_);
    output_ = mode;
    xnLogInfo(mask_, "VideoMode is set: resolutionX=%d, resolutionY=%d, fps=%d, pixelFormat=%d", mode.resolutionX,
              mode.resolutionY, mode.fps, static_cast<int>(mode.pixelFormat));
    return ONI_STATUS_OK;
}

OniStatus VkrPropertyVideoMode::GetStride(void* data, int* size)
{
    const OniStatus status = CheckDirect(data, size, sizeof(std::int32_t), mask_);
    if (status != ONI_STATUS_OK) return status;
    std::lock_guard lock(lock_);
    // Bytes of one output row without padding: at 3 bytes per pixel, a width of 640 gives 1920. It
    // follows the stored output mode, not the mode the icf information describes.
    const std::int32_t stride = GetBytesPerPixel(output_.pixelFormat) * output_.resolutionX;
    std::memcpy(data, &stride, sizeof(stride));
    return ONI_STATUS_OK;
}

OniStatus VkrPropertyVideoMode::GetProbeVideoInfo(void* data, int* size)
{
    const OniStatus status = CheckDirect(data, size, sizeof(OniVideoMode), mask_);
    if (status != ONI_STATUS_OK) return status;
    // Probing is for an idle stream only; during capture the call ends with a warning and leaves
    // the buffer alone.
    if (stream_.IsCapturing()) {
        xnLogWarning(mask_, "Already capture started");
        return ONI_STATUS_ERROR;
    }
    // The stream fills the caller's buffer directly, and the stored output mode is not changed by
    // this method.
    return stream_.ProbeVideoInfo(static_cast<OniVideoMode*>(data));
}

OniStatus VkrPropertyVideoMode::GetReceiveFrameMode(void* data, int* size)
{
    const OniStatus status = CheckDirect(data, size, sizeof(std::uint32_t), mask_);
    if (status != ONI_STATUS_OK) return status;
    // Goes through the getter, which takes lock_ itself, so the lock must not be taken here as
    // well.
    const std::uint32_t mode = ReceiveFrameMode();
    std::memcpy(data, &mode, sizeof(mode));
    return ONI_STATUS_OK;
}

OniStatus VkrPropertyVideoMode::SetReceiveFrameMode(const void* data, int size)
{
    const OniStatus status = CheckDirect(data, size, sizeof(std::uint32_t), mask_);
    if (status != ONI_STATUS_OK) return status;
    std::uint32_t mode = 0;
    std::memcpy(&mode, data, sizeof(mode));
    // The value is unsigned, so one upper bound is enough: a caller's -1 arrives as 4294967295 and
    // is refused.
    if (mode > kMaxReceiveFrameMode) {
        xnLogError(mask_, "Out of range value : %d (0 - %d)", static_cast<int>(mode),
                   static_cast<int>(kMaxReceiveFrameMode));
        return ONI_STATUS_BAD_PARAMETER;
    }
    if (stream_.IsCapturing()) {
        xnLogError(mask_, "Couldn't set receive frame mode during capture");
        return ONI_STATUS_OUT_OF_FLOW;
    }
    std::lock_guard lock(lock_);
    receiveFrameMode_ = mode;
    return ONI_STATUS_OK;
}

// Returns false and leaves `*mode` untouched while no defined output mode is stored, so callers
// have to test the result before using it.
bool VkrPropertyVideoMode::GetOutputMode(OniVideoMode* mode)
{
    std::lock_guard lock(lock_);
    if (!IsDefined(output_)) return false;
    *mode = output_;
    return true;
}

std::uint32_t VkrPropertyVideoMode::ReceiveFrameMode()
{
    std::lock_guard lock(lock_);
    return receiveFrameMode_;
}

std::uint32_t VkrPropertyVideoMode::HeaderKind()
{
    std::lock_guard lock(lock_);
    return headerKind_;
}

int VkrPropertyVideoMode::IcfPixelFormat()
{
    std::lock_guard lock(lock_);
    return icfPixelFormat_;
}

int VkrPropertyVideoMode::IcfFps()
{
    std::lock_guard lock(lock_);
    return icfFps_;
}

// Replaces all three values under one lock, so no reader sees the fields half written. The values
// are stored as given, without a range check.
void VkrPropertyVideoMode::SetIcfInfo(std::uint32_t headerKind, int pixelFormat, int fps)
{
    std::lock_guard lock(lock_);
    headerKind_ = headerKind;
    icfPixelFormat_ = pixelFormat;
    icfFps_ = fps;
}
