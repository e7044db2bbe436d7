#pragma once

#include <atomic>
#include <thread>

#include "oni_driver_api.h"
#include "tq/win32/event.h"

// The OpenNI2 side of a KITE stream: property calls go to the hooks, start
// and stop run the capture hooks and the capture thread. The stream event
// is here because stop sets it, after clearing the capturing flag, so the
// capture thread leaves at once.
class KiteStream : public oni::driver::StreamBase
{
public:
    explicit KiteStream(const char* mask) : m_mask(mask) {}
    ~KiteStream() override;
    KiteStream(const KiteStream&) = delete;
    KiteStream& operator=(const KiteStream&) = delete;

    OniStatus setProperty(int propertyId, const void* data, int dataSize) override;
    OniStatus getProperty(int propertyId, void* data, int* dataSize) override;
    OniBool isPropertySupported(int propertyId) override;
    OniStatus start() override;
    void stop() override;
    OniStatus convertDepthToColorCoordinates(StreamBase*, int, int, OniDepthPixel, int*, int*) override;

    bool IsCapturing() const { return m_capturing; }

protected:
    virtual OniStatus GetPropertyImpl(int propertyId, void* data, int* dataSize);
    virtual OniStatus SetPropertyImpl(int propertyId, const void* data, int dataSize);
    virtual bool IsPropertySupportedImpl(int propertyId);
    virtual OniStatus StartCapture();
    virtual OniStatus StopCapture();
    virtual void CaptureThreadMain() {}

    // Clears the capturing flag, wakes and joins the capture thread.
    void EndCaptureThread();

    const char* m_mask;
    std::atomic<bool> m_capturing{false};
    // Manual reset, not set: the grabber sets it per frame.
    tq::win32::Event m_event{true, false};

private:
    std::thread m_captureThread;
};
