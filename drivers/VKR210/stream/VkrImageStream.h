#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "config/VkrBoardConfig.h"
#include "icf/ZvDeviceInfo.h"
#include "stream/VkrStream.h"
#include "vocabulary/driver_messages.h"
#include "vocabulary/property_table.h"

class RegisterAccess;
class VkrPropertyVideoMode;
class VkrPropertyGain;
class VkrPropertyExposure;
class VkrPropertyFocus;
class VkrPropertyImageProc;
class VkrPropertyDeviceRec;
class VkrPropertySensor;
class VkrPropertyValidIndex;

// The one colour stream of a VKR device: answers the stream properties
// through its table, measures the frame size with a short capture before
// every start, and runs the capture thread that turns every grabbed frame
// into an OpenNI2 frame, optionally through one image-processing function.
//
// Frame sizes: mode 2 delivers the client library's whole buffer (its
// size at least); modes 0, 1 and 3 write 16-bit pixels whatever the icf's
// pixel format, so their frames hold at least 2 bytes a pixel; an
// image-processing output mode enlarges the frame when it needs more.
class VkrImageStream final : public VkrStream
{
public:
    // Bytes of the client library's frame header and footer in a mode-2 frame.
    static constexpr int kRawFrameOverhead = 28;

    // `deviceMessages` reach OpenNI2's error log, so that a start that gets
    // no frame can tell the application what is missing.
    VkrImageStream(RegisterAccess& access, ZvDeviceInfo_t** icfInfoSlot, const VkrBoardConfig& config,
                   const DriverMessages& deviceMessages);
    ~VkrImageStream() override;

    void setServices(oni::driver::StreamServices* services) override;
    int getRequiredFrameSize() override;

    OniStatus ProbeVideoInfo(OniVideoMode* mode);
    void ResetVideoModeInfo();
    int GetColorOrder();
    // The grab panel's bit depth as stored (-1 meaning 16), 0 without it.
    std::int32_t StoredBitDepth();
    // 1 when no frame size can be measured.
    OniStatus RestartCapture() override;

protected:
    OniStatus GetPropertyFromTable(int propertyId, void* data, int* dataSize) override;
    OniStatus SetPropertyFromTable(int propertyId, const void* data, int dataSize) override;
    bool IsPropertyInTable(int propertyId) override;
    OniStatus StartCapture() override;
    OniStatus StopCapture() override;
    void WakeCaptureLoop() override;
    void CaptureLoop() override;

private:
    // What the capture thread works with, fixed at start under the device
    // lock (the thread itself never takes it).
    struct CaptureSetup
    {
        OniVideoMode in{};
        OniVideoMode out{};
        int mode = 0;
        int timeoutSeconds = 0;
        std::int32_t bitDepth = 0;
        int colorOrder = -1;
        bool hasPanel = false;
    };

    void RegisterProperties();
    int MeasureFrameSize();
    // The frame size the measured geometry needs in `mode`.
    int RequiredFrameSize(int mode);
    int GrabTimeoutSeconds();
    oni::driver::StreamServices* ServicesFor(int mode) { return mode == 2 ? &services_ : nullptr; }
    std::uint64_t TimestampNow();
    // One frame of the capture loop; false ends nothing, it skips the frame.
    void DeliverFrame(const CaptureSetup& setup, std::uint8_t* processingBuffer, std::size_t processingBytes);

    RegisterAccess& access_;
    ZvDeviceInfo_t** const icfInfoSlot_;
    const VkrBoardConfig& config_;
    const char* const mask_;
    const DriverMessages deviceMessages_;

    std::mutex timestampLock_;
    std::optional<std::uint64_t> firstTimestamp_;
    std::atomic<int> requiredFrameSize_{0};
    oni::driver::StreamServices* servicesSource_ = nullptr;
    oni::driver::StreamServices services_{};
    OniVideoMode videoMode_{ONI_PIXEL_FORMAT_GRAY16, 0, 0, 0};
    std::atomic<bool> preCapture_{false};
    CaptureSetup setup_;
    PropertyTable table_;

    std::unique_ptr<VkrPropertyVideoMode> videoModeProperty_;
    std::unique_ptr<VkrPropertyGain> gainProperty_;
    std::unique_ptr<VkrPropertyExposure> exposureProperty_;
    std::unique_ptr<VkrPropertyFocus> focusProperty_;
    std::unique_ptr<VkrPropertyImageProc> imageProcProperty_;
    std::unique_ptr<VkrPropertyDeviceRec> deviceRecProperty_;
    std::unique_ptr<VkrPropertySensor> sensorProperty_;
    std::unique_ptr<VkrPropertyValidIndex> validIndexProperty_;
};
