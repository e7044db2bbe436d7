#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>

#include "KitePropertySensorCtrl.h"
#include "KitePropertyVideoMode.h"
#include "KiteStream.h"
#include "vocabulary/property_table.h"

class KiteBoardAccess;
class KiteDevice;

// The colour stream of a KITE device: learns the frame geometry from the
// board, runs the grabber thread of the sensor control and hands each newest
// frame to OpenNI2 from its capture thread; serves gain and exposure.
class KiteImageStream : public KiteStream
{
public:
    KiteImageStream(KiteDevice& device, KiteBoardAccess& access);
    ~KiteImageStream() override;

    int getRequiredFrameSize() override;
    // Takes the pixel format and frame rate of the device's icf record.
    void UpdateVideoModeInfo();

protected:
    OniStatus GetPropertyImpl(int propertyId, void* data, int* dataSize) override;
    OniStatus SetPropertyImpl(int propertyId, const void* data, int dataSize) override;
    bool IsPropertySupportedImpl(int propertyId) override;
    OniStatus StartCapture() override;
    OniStatus StopCapture() override;
    void CaptureThreadMain() override;

private:
    // The newest frame of the grabber, now ours; null when there is none.
    OniFrame* TakeLatestFrame();
    void FillFrame(OniFrame& frame, const OniVideoMode& mode);
    // µs on the project clock since the first frame this stream delivered.
    std::uint64_t Timestamp();
    void FillPropertyTable();

    KiteDevice& m_device;
    KiteBoardAccess& m_access;
    KitePropertySensorCtrl m_sensorCtrl;
    KitePropertyVideoMode m_videoMode;
    PropertyTable m_properties;
    // Written on the application's thread before the capture thread starts.
    OniVideoMode m_frameMode{ONI_PIXEL_FORMAT_GRAY16, 0, 0, 0};
    std::atomic<bool> m_started{false};
    // OpenNI2 asks the size from the grabber thread too, when it allocates.
    std::atomic<int> m_bufferSize{0};
    std::mutex m_lock;
    std::optional<std::uint64_t> m_timestampOrigin;
};
