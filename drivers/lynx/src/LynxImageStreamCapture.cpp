/*
 * Runs a capture from the size probe to the delivered frame. getRequiredFrameSize has to succeed
 * first, since StartCapture refuses to run without a size. StartCapture then creates the grabber
 * and waits until its thread is up. CaptureThreadMain sleeps on newFrameEvent, takes the latest
 * frame from the grabber and gives it to DeliverFrame, which fills in the description and passes
 * it to OpenNI2. StopCapture ends the grabber and leaves preview.
 */
#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>

#include "LogSources.h"
#include "lynx/LynxDevice.h"
#include "lynx/LynxImageStream.h"
#include "lynx/LynxPixelFormat.h"
#include "lynx/USBModule.h"
#include "tq/clock.h"

namespace {

constexpr std::chrono::milliseconds kCaptureWait{5000};

}  // namespace

int LynxImageStream::getRequiredFrameSize()
{
    // Probing switches preview: not while a script runs.
    std::lock_guard hold(m_device.SequenceLock());
    if (RefusedAfterClose()) return 0;
    // A probe switches preview on and off, which costs at least 300 ms of waiting, so the size is
    // kept until ForgetRequiredFrameSize is called.
    if (requiredFrameSizeKnown) return static_cast<int>(requiredFrameSize);
    if (!m_device.SetPreviewMode(true)) {
        LogMessage(kImageStreamLog, XN_LOG_ERROR, "getRequiredFrameSize() error. Set preview moode (TRUE) fail.");
        return 0;
    }
    std::uint32_t readLength = 0;
    // The result is held back and not returned at once, so that preview is also turned off after a
    // failed probe.
    const bool probed = m_device.GetFrameSizeFromHeader(&probedWidth, &probedHeight, &readLength);
    if (!probed) LogMessage(kImageStreamLog, XN_LOG_ERROR, "getRequiredFrameSize() error. Get frame size from header fail.");
    if (!m_device.SetPreviewMode(false)) {
        LogMessage(kImageStreamLog, XN_LOG_ERROR, "getRequiredFrameSize() error. Set preview moode (FALSE) fail.");
        return 0;
    }
    // A failed probe answers 0 and stays unknown, so the next call probes again.
    requiredFrameSize = probed ? readLength : 0;
    requiredFrameSizeKnown = probed;
    return static_cast<int>(requiredFrameSize);
}

// The common way out once a grabber has been created: it drops the grabber, turns preview off and
// gives back the error status for the caller to return.
OniStatus LynxImageStream::FailCapture(const char* message)
{
    LogMessage(kImageStreamLog, XN_LOG_ERROR, "%s", message);
    grabber.reset();
    m_device.SetPreviewMode(false);
    return ONI_STATUS_ERROR;
}

OniStatus LynxImageStream::StartCapture()
{
    // Frames without a format would go out as 0x0 images.
    if (LynxPropertyVideoMode::IsUndefined(videoModeProperty.Current())) {
        LogMessage(kImageStreamLog, XN_LOG_ERROR, "Undefined videoMode");
        return ONI_STATUS_ERROR;
    }
    // The size comes from getRequiredFrameSize. Without it there is nothing to measure the probed
    // frame against below.
    if (requiredFrameSize == 0) {
        LogMessage(kImageStreamLog, XN_LOG_ERROR, "Couldn't start capture, failed to get frame buffer size");
        return ONI_STATUS_ERROR;
    }
    // A repeated start succeeds and leaves the existing grabber alone.
    if (captureStarted) {
        if (m_captureRunning) LogMessage(kImageStreamLog, XN_LOG_WARNING, "Already color image capture started");
        return ONI_STATUS_OK;
    }
    if (!m_device.GetSensorBitDepth(&bitDepth)) {
        LogMessage(kImageStreamLog, XN_LOG_ERROR, "Get Sensor Bit Depth Error");
        return ONI_STATUS_ERROR;
    }
    servicesCopy = static_cast<OniStreamServices&>(getServices());
    // Cleared before the new grabber exists, so a signal left from an earlier capture cannot wake
    // the loop for a frame that is not there.
    newFrameEvent.Reset();
    if (!m_device.SetPreviewMode(true)) {
        LogMessage(kImageStreamLog, XN_LOG_ERROR, "Set preview mode (TRUE) error");
        return ONI_STATUS_ERROR;
    }
    grabber = std::make_unique<CGrabber>(&usbModule, bitDepth, &frameSource, receiveFrameMode);
    // The extra open reference covers just the probe and is given back whether the probe succeeds
    // or not.
    const bool opened = usbModule.AddOpenRef();
    const bool probed = opened && grabber->ProbeFrameGeometry();
    if (opened) usbModule.ReleaseOpenRef();
    // OpenNI2's buffers hold requiredFrameSize bytes: a larger frame would
    // run past them.
    if (!probed || grabber->readLength > requiredFrameSize) return FailCapture("Get frame size from header error");
    // Cleared before the thread starts; done later, it could wipe out a stop request.
    grabber->stopRequested = false;
    if (!grabber->StartThread()) {
        LogMessage(kImageStreamLog, XN_LOG_ERROR, "Failed to thread create: xnRet=%d", 1);
        return FailCapture("Create CGrabber class error");
    }
    // The grabber thread needs the machine, which a faster clock does not hasten.
    if (!grabber->startedEvent.WaitSignalFor(tq::clock::at_least_real(kCaptureWait))) {
        // The thread was started but has not reported in, so it is told to stop before FailCapture
        // destroys the grabber it works with.
        grabber->RequestStop();
        LogMessage(kImageStreamLog, XN_LOG_ERROR, "Failed to thread create: xnRet=%d", 1);
        return FailCapture("Create CGrabber class error");
    }
    captureStarted = true;
    return ONI_STATUS_OK;
}

OniStatus LynxImageStream::StopCapture()
{
    OniStatus status = ONI_STATUS_OK;
    if (captureStarted) {
        // The order matters: ask the thread to stop, wait for its end, and only then destroy the
        // grabber it uses.
        grabber->RequestStop();
        grabber->WaitThread();
        grabber.reset();
        // The grabber is gone either way: a board that cannot leave preview
        // (unplugged) is not reported as still capturing.
        captureStarted = false;
        if (!m_device.SetPreviewMode(false)) {
            LogMessage(kImageStreamLog, XN_LOG_ERROR, "Set preview mode (FALSE) error");
            status = ONI_STATUS_ERROR;
        }
    }
    newFrameEvent.Reset();
    return status;
}

std::uint64_t LynxImageStream::Timestamp()
{
    const auto now = static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(tq::clock::now().time_since_epoch()).count());
    std::lock_guard hold(timestampLock);
    // The first call sets the base, so the first frame is stamped 0 and later ones with the
    // microseconds since then. Calls at 5000000 and 5016667 give 0 and 16667.
    if (!timestampKnown) {
        timestampBase = now;
        timestampKnown = true;
    }
    return now - timestampBase;
}

void LynxImageStream::DeliverFrame(OniFrame* frame, const OniVideoMode& mode)
{
    frame->sensorType = ONI_SENSOR_COLOR;
    frame->timestamp = Timestamp();
    frame->videoMode = mode;
    frame->width = mode.resolutionX;
    frame->height = mode.resolutionY;
    frame->croppingEnabled = FALSE;
    frame->cropOriginX = 0;
    frame->cropOriginY = 0;
    frame->stride = LynxBytesPerPixel(mode.pixelFormat) * mode.resolutionX;
    // Never more than the board's image: the padding of the transfer after
    // it is no data.
    const std::size_t received = grabber->ImageBytes();
    // At 2 bytes a pixel, 1280x720 has a stride of 2560 and wants 1843200 bytes plus extraBytes.
    // If the board's image holds only 1800000, dataSize becomes 1800000.
    const std::size_t wanted = static_cast<std::size_t>(frame->stride) * static_cast<std::size_t>(frame->height) +
                               grabber->extraBytes;
    frame->dataSize = static_cast<int>(std::min(wanted, received));
    if (mode.pixelFormat == kLynxPixelFormatJoined && (bitDepth == 10 || bitDepth == 12)) {
        const std::size_t pixels = static_cast<std::size_t>(frame->width) * static_cast<std::size_t>(frame->height);
        // A joined pixel starts out as two 16-bit samples, 4 bytes. For 640x720 that is 460800
        // pixels, but with 1000000 bytes received only 250000 are joined, so the work stays within
        // the received data.
        JoinSamplePairs(static_cast<std::uint8_t*>(frame->data), std::min(pixels, received / 4), bitDepth);
    }
    raiseNewFrame(frame);
    // Gives up the stream's own hold on the frame, after OpenNI2 has been told of it. The frame
    // must not be touched after this.
    getServices().releaseFrame(frame);
}

void LynxImageStream::CaptureThreadMain()
{
    LogMessage(kImageStreamLog, XN_LOG_INFO, "Capture thread start");
    // Read once before the loop, so all frames of one run carry the same mode.
    OniVideoMode mode = videoModeProperty.Current();
    if (LynxPropertyVideoMode::IsUndefined(mode)) {
        LogMessage(kImageStreamLog, XN_LOG_INFO, "Undefined videoMode");
        mode = OniVideoMode{};
    }
    while (m_captureRunning) {
        // The wait is limited so that m_captureRunning is looked at again even when no frame
        // arrives.
        if (!newFrameEvent.WaitSignalFor(kCaptureWait)) {
            if (m_captureRunning) LogMessage(kImageStreamLog, XN_LOG_WARNING, "Capture main loop capture receive wait...");
            continue;
        }
        if (!m_captureRunning) break;
        // Reset before taking, so a frame that completes meanwhile signals again.
        newFrameEvent.Reset();
        OniFrame* frame = grabber->TakeLatestFrame();
        // A wake-up without a frame is logged and the loop waits for the next signal; it does not
        // end the capture.
        if (frame == nullptr) {
            LogMessage(kImageStreamLog, XN_LOG_ERROR, "Failed to get latest frame data");
            continue;
        }
        DeliverFrame(frame, mode);
    }
    LogMessage(kImageStreamLog, XN_LOG_INFO, "Capture thread end");
}
