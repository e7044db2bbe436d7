#pragma once

#include <cstdint>
#include <mutex>

#include "config/VkrBoardConfig.h"
#include "stream/VkrProperty.h"

class VkrImageStream;

// The stream's video modes: the output mode the application sets (for
// image processing), the receive frame mode, and what the loaded icf file
// says of the input (header kind, pixel format, fps). Read by the capture
// thread, set from OpenNI2 threads.
class VkrPropertyVideoMode : public VkrProperty
{
public:
    static constexpr std::uint32_t kMaxReceiveFrameMode = 3;

    VkrPropertyVideoMode(VkrImageStream& stream, const VkrBoardConfig& config);

    // Table entries besides the checked value pair.
    OniStatus GetStride(void* data, int* size);
    OniStatus GetProbeVideoInfo(void* data, int* size);
    OniStatus GetReceiveFrameMode(void* data, int* size);
    OniStatus SetReceiveFrameMode(const void* data, int size);

    // The output mode, or none while it is undefined (no size set).
    bool GetOutputMode(OniVideoMode* mode);
    std::uint32_t ReceiveFrameMode();
    std::uint32_t HeaderKind();
    int IcfPixelFormat();
    int IcfFps();
    void SetIcfInfo(std::uint32_t headerKind, int pixelFormat, int fps);

protected:
    OniStatus DoGetValue(void* data) override;
    OniStatus DoSetValue(const void* data) override;

private:
    static bool IsDefined(const OniVideoMode& mode) { return mode.resolutionX > 0 && mode.resolutionY > 0; }

    VkrImageStream& stream_;
    const char* const mask_;
    std::mutex lock_;
    OniVideoMode output_{ONI_PIXEL_FORMAT_GRAY16, 0, 0, 0};
    std::uint32_t receiveFrameMode_ = 0;
    std::uint32_t headerKind_ = 0;
    int icfPixelFormat_ = ONI_PIXEL_FORMAT_GRAY16;
    int icfFps_ = 0;
};
