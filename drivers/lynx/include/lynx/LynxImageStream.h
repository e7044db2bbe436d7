#pragma once

// The one stream of a LYNX device: its properties, the frame buffer size
// OpenNI2 allocates, preview and the grabber while started, and the
// capture thread that hands the grabbed frames to OpenNI2.

#include <cstdint>
#include <memory>
#include <mutex>

#include "lynx/Grabber.h"
#include "lynx/LynxStream.h"
#include "lynx/PropertyBase.h"
#include "vocabulary/property_table.h"

class CUSBModule;
class SensorControl;

class LynxImageStream : public LynxStream
{
public:
    LynxImageStream(LynxDevice& device, CUSBModule& usbModule, SensorControl& sensorControl);
    ~LynxImageStream() override;

    int getRequiredFrameSize() override;
    // After a script the board may send other frames: probe again at the
    // next ask. Until then a start checks the frames against the size
    // OpenNI2 was told last, which its buffers have.
    void ForgetRequiredFrameSize() { requiredFrameSizeKnown = false; }
    // After a script the device's modes may have changed: a mode the board
    // no longer sends would mislabel every frame.
    void FollowDeviceModes();

protected:
    OniStatus GetPropertyHook(int propertyId, void* data, int* dataSize) override;
    OniStatus SetPropertyHook(int propertyId, const void* data, int dataSize) override;
    bool IsPropertySupportedHook(int propertyId) override;
    OniStatus StartCapture() override;
    OniStatus StopCapture() override;
    void CaptureThreadMain() override;
    void WakeCaptureThread() override { newFrameEvent.Set(); }

private:
    void FillPropertyTable();
    // Ends a capture start that failed after preview went on.
    OniStatus FailCapture(const char* message);
    void DeliverFrame(OniFrame* frame, const OniVideoMode& mode);
    std::uint64_t Timestamp();

    static OniStatus GetVideoMode(void* self, void* data, int* size);
    static OniStatus SetVideoMode(void* self, const void* data, int size);
    static OniStatus GetBitDepth(void* self, void* data, int* size);
    static OniStatus GetReceiveFrameMode(void* self, void* data, int* size);
    static OniStatus SetReceiveFrameMode(void* self, const void* data, int size);

    PropertyTable properties;
    LynxPropertyVideoMode videoModeProperty;
    LynxPropertySensorCtrl sensorCtrlProperty;
    CUSBModule& usbModule;
    std::int32_t receiveFrameMode = 3;
    std::uint32_t requiredFrameSize = 0;
    bool requiredFrameSizeKnown = false;
    std::uint32_t probedWidth = 0;
    std::uint32_t probedHeight = 0;
    std::int32_t bitDepth = 8;
    std::uint64_t timestampBase = 0;
    bool timestampKnown = false;
    std::mutex timestampLock;
    OniStreamServices servicesCopy{};
    CEvent newFrameEvent;
    LynxFrameSource frameSource{&servicesCopy, &newFrameEvent};
    std::unique_ptr<CGrabber> grabber;
    bool captureStarted = false;
};
