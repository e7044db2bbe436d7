// First: the platform's Windows types must come before OpenNI2's TRUE and FALSE.
#include "kite1usb/SensorCtrl.h"

#include "KiteImageStream.h"

#include <OniCProperties.h>

#include <chrono>

#include "KiteDevice.h"
#include "KitePropertyLookup.h"
#include "kite1usb/DialogInput.h"
#include "kite1usb/KiteBoardAccess.h"
#include "oniutil/log.h"
#include "tq/clock.h"
#include "vocabulary/capture_ids.h"

namespace {

// Delivers the board's colour frames to OpenNI2 and passes gain and exposure requests to the
// sensor control. The size query works out both buffer size and frame mode, and must succeed
// before StartCapture, which refuses a size of zero. StartCapture hands the shared event to the
// grabber; the capture thread waits on it, takes the newest frame, fills in its header and raises
// it. While capture runs, the size and mode stay fixed because both threads depend on them.
constexpr const char* kImageStreamLogMask = "KiteImageStream";
constexpr const char* kGrabberLogMask = "KiteSensorCtrl";
constexpr std::uint64_t kBufferBlock = 1024;
constexpr std::uint32_t kWideBitWidth = 17;
// Also the longest the capture loop goes without looking at m_capturing again when no signal
// comes.
constexpr auto kFrameWait = std::chrono::milliseconds(5000);

using Sensor = KitePropertySensorCtrl;

}  // namespace

KiteImageStream::KiteImageStream(KiteDevice& device, KiteBoardAccess& access)
    : KiteStream(kImageStreamLogMask), m_device(device), m_access(access), m_sensorCtrl(access)
{
    FillPropertyTable();
    // Picks up the record of an icf file loaded before the stream was made; later loads call this
    // method themselves.
    UpdateVideoModeInfo();
}

KiteImageStream::~KiteImageStream()
{
    // The capture thread runs this class's override and uses its members, so it must end here; the
    // base destructor would be too late. The grabber stops next, and the board closes only after
    // both.
    EndCaptureThread();
    StopCapture();
    m_access.CloseBoard();
    m_properties.Clear();
}

void KiteImageStream::FillPropertyTable()
{
    // The object of these entries is the sensor control, not the stream, and the template argument
    // picks the board access method to call. The four limits below have no setter.
    m_properties.Set(STREAM_PROPERTY_GAIN, &m_sensorCtrl, &Sensor::GetValue<&KiteBoardAccess::GetGainValue>,
                     &Sensor::SetValue<&KiteBoardAccess::SetGainValue>);
    m_properties.Set(STREAM_PROPERTY_EXPOSURE, &m_sensorCtrl, &Sensor::GetValue<&KiteBoardAccess::GetExposureValue>,
                     &Sensor::SetValue<&KiteBoardAccess::SetExposureValue>);
    m_properties.Set(STREAM_PROPERTY_GAIN_MIN, &m_sensorCtrl, &Sensor::GetValue<&KiteBoardAccess::GetGainMin>,
                     nullptr);
    m_properties.Set(STREAM_PROPERTY_GAIN_MAX, &m_sensorCtrl, &Sensor::GetValue<&KiteBoardAccess::GetGainMax>,
                     nullptr);
    m_properties.Set(STREAM_PROPERTY_EXPOSURE_MIN, &m_sensorCtrl,
                     &Sensor::GetValue<&KiteBoardAccess::GetExposureMin>, nullptr);
    m_properties.Set(STREAM_PROPERTY_EXPOSURE_MAX, &m_sensorCtrl,
                     &Sensor::GetValue<&KiteBoardAccess::GetExposureMax>, nullptr);
}

void KiteImageStream::UpdateVideoModeInfo()
{
    m_videoMode.Update(m_device.GetIcfInfo());
}

OniStatus KiteImageStream::GetPropertyImpl(int propertyId, void* data, int* dataSize)
{
    // The last argument tells whether a setter is wanted. The handler is then called without a
    // null test, so the lookup has to return null for an entry that lacks it.
    const Property_Func_t* entry = FindPropertyHandler(m_properties, kImageStreamLogMask, propertyId, false);
    return entry != nullptr ? entry->getter(entry->object, data, dataSize) : ONI_STATUS_NOT_SUPPORTED;
}

OniStatus KiteImageStream::SetPropertyImpl(int propertyId, const void* data, int dataSize)
{
    const Property_Func_t* entry = FindPropertyHandler(m_properties, kImageStreamLogMask, propertyId, true);
    return entry != nullptr ? entry->setter(entry->object, data, dataSize) : ONI_STATUS_NOT_SUPPORTED;
}

bool KiteImageStream::IsPropertySupportedImpl(int propertyId)
{
    // These ids are answered with false whatever the table holds. Other ids count as supported
    // once they have an entry, even a read-only one.
    switch (propertyId) {
        case ONI_STREAM_PROPERTY_CROPPING:
        case ONI_STREAM_PROPERTY_HORIZONTAL_FOV:
        case ONI_STREAM_PROPERTY_VERTICAL_FOV:
        case ONI_STREAM_PROPERTY_VIDEO_MODE:
        case ONI_STREAM_PROPERTY_STRIDE:
        case ONI_STREAM_PROPERTY_MIRRORING:
        case ONI_STREAM_PROPERTY_NUMBER_OF_FRAMES:
            return false;
        default:
            return m_properties.Find(propertyId) != nullptr;
    }
}

int KiteImageStream::getRequiredFrameSize()
{
    // Working the size out again during capture would set it to 0 for a moment and rewrite the
    // frame mode, while the grabber thread may be asking for the size. Only a size that is not
    // positive falls through to a new calculation.
    if (m_capturing || m_started) {
        if (m_bufferSize > 0) return m_bufferSize;
        xnLogWarning(kImageStreamLogMask, "Invalid frame buffer size");
    }
    // A failure below leaves 0 here, and StartCapture refuses that.
    m_bufferSize = 0;
    CSensorCtrl* sensor = m_access.GetSensorCtrl();
    const std::uint32_t bits = m_access.GetBitWidth();
    std::uint32_t width = 0, height = 0, size = 0;
    if (sensor == nullptr || !sensor->GetFrameDataSize(bits, &width, &height, &size)) {
        xnLogError(kImageStreamLogMask, "Invalid frame buffer size");
        return 0;
    }
    // Rounds up to whole blocks of 1024 bytes: 1000 becomes 1024, 1024 stays, 1025 becomes 2048.
    // The 64-bit sum keeps a size near the 32-bit limit from wrapping round.
    const std::uint64_t rounded = (std::uint64_t{size} + kBufferBlock - 1) / kBufferBlock * kBufferBlock;
    m_bufferSize = static_cast<int>(rounded);
    m_frameMode.pixelFormat = m_videoMode.GetIcfPixelFormat();
    // FillFrame counts two bytes for each pixel of resolutionX, so wider data is described as
    // twice as many pixels. At 24 bits a width of 640 becomes 1280, with a stride of 2560 bytes.
    m_frameMode.resolutionX = static_cast<int>(bits >= kWideBitWidth ? width * 2 : width);
    m_frameMode.resolutionY = static_cast<int>(height);
    m_frameMode.fps = m_videoMode.GetIcfFps();
    if (!m_videoMode.IsDefined()) xnLogInfo("KitePropertyVideoMode", "Undefined videoMode");
    xnLogVerbose(kImageStreamLogMask, "Color frame info (image size=%dx%d bitDepth=%d buffer size=%d)",
                 m_frameMode.resolutionX, m_frameMode.resolutionY, static_cast<int>(bits), m_bufferSize.load());
    return m_bufferSize;
}

OniStatus KiteImageStream::StartCapture()
{
    if (m_bufferSize == 0) {
        xnLogError(kImageStreamLogMask, "Couldn't start capture, failed to get frame buffer size");
        return ONI_STATUS_ERROR;
    }
    // A second start succeeds without making another grabber; it warns only if the stream is
    // capturing as well.
    if (m_started) {
        if (m_capturing) xnLogWarning(kImageStreamLogMask, "Already color image capture started");
        return ONI_STATUS_OK;
    }
    // Clears a signal left from an earlier run. This must come before the grabber starts, or the
    // signal of its first frame could be wiped.
    m_event.reset();
    CSensorCtrl* sensor = m_access.GetSensorCtrl();
    CDialogInput* dialog = m_access.GetDialogInput();
    if (sensor == nullptr || dialog == nullptr || !sensor->StartGrabberThread(getServices(), m_event)) {
        // The dialog may itself be the null that led here, so it is tested again.
        if (dialog != nullptr) dialog->SetMonitorControlMode(0);
        xnLogError(kImageStreamLogMask, "Failed to create grabber thread");
        return ONI_STATUS_ERROR;
    }
    dialog->SetMonitorControlMode(2);
    // Set only once the grabber runs, so that StopCapture does not stop one that never started.
    m_started = true;
    return ONI_STATUS_OK;
}

OniStatus KiteImageStream::StopCapture()
{
    // The destructor calls this whether or not a capture was started; the flag limits the board's
    // stop to one for each successful start.
    if (m_started) {
        m_access.StopCapture();
        m_started = false;
    }
    m_event.reset();
    return ONI_STATUS_OK;
}

OniFrame* KiteImageStream::TakeLatestFrame()
{
    CSensorCtrl* sensor = m_access.GetSensorCtrl();
    CGrabberLoopThread* grabber = sensor != nullptr ? sensor->GetGrabber() : nullptr;
    // A grabber that has stopped is not asked for a frame, even if it still holds one. With no
    // grabber at all, null is returned without a log line here, and the caller logs the failure.
    if (grabber != nullptr && grabber->IsRunning()) return grabber->TakeLatestFrame();
    if (grabber != nullptr) xnLogError(kGrabberLogMask, "Failed to get latest frame: grabber thread stopped");
    return nullptr;
}

std::uint64_t KiteImageStream::Timestamp()
{
    const auto now = std::chrono::duration_cast<std::chrono::microseconds>(tq::clock::now().time_since_epoch());
    const auto micros = static_cast<std::uint64_t>(now.count());
    std::lock_guard lock(m_lock);
    // The first call sets the origin and returns 0. With clock readings of 5000000 and 5033000 the
    // results are 0 and 33000. The origin is not reset by a stop, so times run on through a
    // restart of the same stream.
    if (!m_timestampOrigin) m_timestampOrigin = micros;
    return micros - *m_timestampOrigin;
}

void KiteImageStream::FillFrame(OniFrame& frame, const OniVideoMode& mode)
{
    frame.sensorType = ONI_SENSOR_COLOR;
    frame.timestamp = Timestamp();
    frame.videoMode = mode;
    frame.width = mode.resolutionX;
    frame.height = mode.resolutionY;
    frame.stride = mode.resolutionX * 2;
    frame.croppingEnabled = 0;
    frame.cropOriginX = 0;
    frame.cropOriginY = 0;
}

void KiteImageStream::CaptureThreadMain()
{
    xnLogInfo(kImageStreamLogMask, "Capture thread start");
    // One copy serves the whole run, so its frames all carry the same mode.
    const OniVideoMode mode = m_frameMode;
    while (m_capturing) {
        // A timeout is not an error: the loop warns, checks m_capturing and waits again.
        if (!m_event.wait_for(kFrameWait)) {
            xnLogWarning(kImageStreamLogMask, "Capture main loop capture receive wait...");
            continue;
        }
        // Capture may have been stopped during the wait, and no frame should be raised after that.
        if (!m_capturing) break;
        OniFrame* frame = TakeLatestFrame();
        m_event.reset();
        // The event has been reset by now, so a failed take goes back to waiting for the next
        // signal.
        if (frame == nullptr) {
            xnLogError(kImageStreamLogMask, "Failed to get latest frame data");
            continue;
        }
        FillFrame(*frame, mode);
        raiseNewFrame(frame);
        // Gives up the hold on the frame taken over from the grabber. It comes after the raise
        // because a released frame may be reused, and a path that skipped it would keep the buffer
        // from being used again.
        getServices().releaseFrame(frame);
    }
    xnLogInfo(kImageStreamLogMask, "Capture thread end");
}
