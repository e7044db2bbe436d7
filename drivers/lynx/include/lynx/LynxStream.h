#pragma once

// The start/stop frame of the LYNX streams: a capture hook run before a
// capture thread of its own, and the property hooks the stream classes fill.

#include "lynx/OniStatus.h"  // first: Win32 constants before OpenNI2
#include <atomic>
#include <thread>

#include "oni_driver_api.h"

class LynxDevice;

class LynxStream : public oni::driver::StreamBase
{
public:
    explicit LynxStream(LynxDevice& device) : m_device(device) {}
    ~LynxStream() override;

    OniStatus setProperty(int propertyId, const void* data, int dataSize) override;
    OniStatus getProperty(int propertyId, void* data, int* dataSize) override;
    OniBool isPropertySupported(int propertyId) override;
    OniStatus start() override;
    void stop() override;

    bool IsCaptureRunning() const { return m_captureRunning; }

protected:
    virtual OniStatus GetPropertyHook(int, void*, int*) { return ONI_STATUS_NOT_IMPLEMENTED; }
    virtual OniStatus SetPropertyHook(int, const void*, int) { return ONI_STATUS_NOT_IMPLEMENTED; }
    virtual bool IsPropertySupportedHook(int) { return false; }
    virtual OniStatus StartCapture() { return ONI_STATUS_NOT_IMPLEMENTED; }
    virtual OniStatus StopCapture() { return ONI_STATUS_NOT_IMPLEMENTED; }
    virtual void CaptureThreadMain() {}
    // Lets a capture thread that waits for a frame see that it should end.
    virtual void WakeCaptureThread() {}

    // Derived streams stop before their members go.
    void StopStream();
    // True, with an error line, once the device is closed: the stream
    // OpenNI2 may still hold then reaches neither the board nor its state.
    bool RefusedAfterClose() const;

    LynxDevice& m_device;
    std::atomic<bool> m_captureRunning{false};

private:
    std::thread m_captureThread;
};
