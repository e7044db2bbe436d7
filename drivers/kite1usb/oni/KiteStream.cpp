/*
 * Forwards OpenNI2's stream calls to virtual hooks and owns the life of the capture thread. start
 * runs StartCapture before it creates the thread; stop joins the thread before it runs
 * StopCapture, so the capture is not stopped under a running thread.
 */
#include "KiteStream.h"

#include <system_error>

#include "oniutil/log.h"

KiteStream::~KiteStream()
{
    // The derived part is already destroyed here, so a derived class whose thread uses its own
    // members must end the thread in its own destructor.
    EndCaptureThread();
}

OniStatus KiteStream::setProperty(int propertyId, const void* data, int dataSize)
{
    return SetPropertyImpl(propertyId, data, dataSize);
}

OniStatus KiteStream::getProperty(int propertyId, void* data, int* dataSize)
{
    return GetPropertyImpl(propertyId, data, dataSize);
}

OniBool KiteStream::isPropertySupported(int propertyId)
{
    return IsPropertySupportedImpl(propertyId);
}

OniStatus KiteStream::GetPropertyImpl(int, void*, int*)
{
    return ONI_STATUS_NOT_IMPLEMENTED;
}

OniStatus KiteStream::SetPropertyImpl(int, const void*, int)
{
    return ONI_STATUS_NOT_IMPLEMENTED;
}

bool KiteStream::IsPropertySupportedImpl(int)
{
    return false;
}

OniStatus KiteStream::StartCapture()
{
    return ONI_STATUS_NOT_IMPLEMENTED;
}

OniStatus KiteStream::StopCapture()
{
    return ONI_STATUS_NOT_IMPLEMENTED;
}

OniStatus KiteStream::convertDepthToColorCoordinates(StreamBase*, int, int, OniDepthPixel, int*, int*)
{
    return ONI_STATUS_NOT_SUPPORTED;
}

OniStatus KiteStream::start()
{
    // A thread that has returned stays joinable until it is joined, so stop is needed before
    // another start even then.
    if (m_captureThread.joinable()) {
        xnLogError(m_mask, "Already created Capture thread");
        return ONI_STATUS_ERROR;
    }
    const OniStatus status = StartCapture();
    if (status != ONI_STATUS_OK) {
        xnLogError(m_mask, "Failed to StartCapture: rc=%d", static_cast<int>(status));
        return status;
    }
    // Set before the thread exists, so that its first check finds it true.
    m_capturing = true;
    try {
        m_captureThread = std::thread([this] { CaptureThreadMain(); });
    } catch (const std::system_error& error) {
        xnLogError(m_mask, "Failed to thread create: xnRet=%d", error.code().value());
        m_capturing = false;
        // No thread was created, so this serves to undo StartCapture.
        stop();
        return ONI_STATUS_ERROR;
    }
    return ONI_STATUS_OK;
}

void KiteStream::stop()
{
    EndCaptureThread();
    StopCapture();
}

void KiteStream::EndCaptureThread()
{
    m_capturing = false;
    m_event.set();
    if (m_captureThread.joinable()) m_captureThread.join();
}
