/*
 * Guards stream properties and runs the capture thread's life cycle. Property reads and writes are
 * refused once the device is closed, and otherwise go to the hooks. Starting begins capture first
 * and the thread second; stopping, shared by stop() and the destructor, ends them in reverse.
 */
#include "lynx/LynxStream.h"

#include <mutex>
#include <system_error>

#include "LogSources.h"
#include "lynx/LynxDevice.h"

LynxStream::~LynxStream()
{
    StopStream();
}

bool LynxStream::RefusedAfterClose() const
{
    if (m_device.IsOpened()) return false;
    LogMessage(kStreamLog, XN_LOG_ERROR, "Couldn't use the stream of a closed device");
    return true;
}

OniStatus LynxStream::setProperty(int propertyId, const void* data, int dataSize)
{
    if (RefusedAfterClose()) return ONI_STATUS_ERROR;
    return SetPropertyHook(propertyId, data, dataSize);
}

OniStatus LynxStream::getProperty(int propertyId, void* data, int* dataSize)
{
    if (RefusedAfterClose()) return ONI_STATUS_ERROR;
    return GetPropertyHook(propertyId, data, dataSize);
}

OniBool LynxStream::isPropertySupported(int propertyId)
{
    // Of ids 0 to 8, only video mode and stride reach the hook; ids outside that range are left to
    // the hook as well.
    if (propertyId >= 0 && propertyId <= 8 && propertyId != ONI_STREAM_PROPERTY_VIDEO_MODE &&
        propertyId != ONI_STREAM_PROPERTY_STRIDE) {
        return false;
    }
    return IsPropertySupportedHook(propertyId);
}

OniStatus LynxStream::start()
{
    std::lock_guard hold(m_device.SequenceLock());
    if (RefusedAfterClose()) return ONI_STATUS_ERROR;
    if (m_captureThread.joinable()) {
        LogMessage(kStreamLog, XN_LOG_ERROR, "Already created Capture thread");
        return ONI_STATUS_ERROR;
    }
    const OniStatus started = StartCapture();
    if (started != ONI_STATUS_OK) {
        LogMessage(kStreamLog, XN_LOG_ERROR, "Failed to StartCapture: rc=%d", started);
        m_device.ExplainFailedStart();
        return started;
    }
    // Set before the thread exists, so the new thread cannot see the earlier false.
    m_captureRunning = true;
    try {
        m_captureThread = std::thread(&LynxStream::CaptureThreadMain, this);
    } catch (const std::system_error& error) {
        LogMessage(kStreamLog, XN_LOG_ERROR, "Failed to thread create: xnRet=%d", error.code().value());
        // No thread is joinable here, so the join is skipped and StopCapture still follows the
        // successful StartCapture.
        StopStream();
        return ONI_STATUS_ERROR;
    }
    return ONI_STATUS_OK;
}

void LynxStream::stop()
{
    StopStream();
}

void LynxStream::StopStream()
{
    // The flag must drop before the wake-up, and the join must finish before StopCapture, so that
    // the thread is no longer running when capture ends.
    m_captureRunning = false;
    WakeCaptureThread();
    if (m_captureThread.joinable()) m_captureThread.join();
    StopCapture();
}
