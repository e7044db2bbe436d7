/*
 * Measures, starts, runs and stops the colour capture, and fills the table that answers the stream
 * properties. getRequiredFrameSize takes a trial frame and sets videoMode_ and requiredFrameSize_;
 * StartCapture refuses to run until that size is non-zero, then freezes what the thread needs in
 * setup_. CaptureLoop copies setup_ and calls DeliverFrame until capturing ends, and StopCapture
 * flushes the grabber with the mode the capture started in. The control side works under the
 * device lock, while the thread relies on its copy, on atomics and on a separate timestamp mutex.
 */
#include "stream/VkrImageStream.h"

#include <OniCProperties.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "access/RegisterAccess.h"
#include "grab/CGrab.h"
#include "oniutil/log.h"
#include "panel/CDialogGrab.h"
#include "panel/CDialogInput.h"
#include "stream/BytesPerPixel.h"
#include "stream/VkrPropertyDeviceRec.h"
#include "stream/VkrPropertyExposureValue.h"
#include "stream/VkrPropertyFocus.h"
#include "stream/VkrPropertyImageProc.h"
#include "stream/VkrPropertySensor.h"
#include "stream/VkrPropertyValidIndex.h"
#include "stream/VkrPropertyVideoMode.h"
#include "tq/clock.h"
#include "vocabulary/capture_ids.h"
#include "vocabulary/stream_property_rules.h"

namespace {

// In this mode the grabber also gets the stream services (see ServicesFor) and may exchange the
// frame it was handed for another one.
constexpr std::uint32_t kRawMode = 2;
// Wait after a refused acquireFrame, so that the capture loop doesn't spin while no frame is free.
constexpr auto kAcquirePause = std::chrono::milliseconds(1);

// Modes 0 and 3 turn on the grabber's first two sort switches, and mode 3 the third as well; modes
// 1 and 2 leave all three off.
bool IsSortedMode(std::uint32_t mode)
{
    return mode == 0 || mode == 3;
}

// Size without any line padding: a 2-byte format at 640x480 gives 2 * 640 * 480 = 614400.
int FrameBytes(const OniVideoMode& mode)
{
    return GetBytesPerPixel(mode.pixelFormat) * mode.resolutionX * mode.resolutionY;
}

// Maps the icf's colour pattern text to the order number that image-processing functions receive;
// GetColorOrder answers -1 for a text not in the table.
struct ColorPattern
{
    const char* text;
    int order;
};
constexpr ColorPattern kColorPatterns[] = {{"RGrGbB", 0}, {"GrRBGb", 1}, {"GbBRGr", 2}, {"BGbGrR", 3}};

}  // namespace

// The order of creation matters: validIndexProperty_ takes the raw deviceRecProperty_ pointer,
// which stays null on a board without recording. RegisterProperties then stores raw pointers to
// the objects, and ResetVideoModeInfo writes into videoModeProperty_, so both must come after
// them.
VkrImageStream::VkrImageStream(RegisterAccess& access, ZvDeviceInfo_t** icfInfoSlot, const VkrBoardConfig& config,
                               const DriverMessages& deviceMessages)
    : VkrStream(access.DeviceLock(), config),
      access_(access),
      icfInfoSlot_(icfInfoSlot),
      config_(config),
      mask_(config.logMasks.imageStream),
      deviceMessages_(deviceMessages)
{
    videoModeProperty_ = std::make_unique<VkrPropertyVideoMode>(*this, config);
    gainProperty_ = std::make_unique<VkrPropertyGain>(access, config, deviceMessages_);
    exposureProperty_ = std::make_unique<VkrPropertyExposure>(access, config, deviceMessages_);
    focusProperty_ = std::make_unique<VkrPropertyFocus>(access, config);
    imageProcProperty_ = std::make_unique<VkrPropertyImageProc>(*this, config);
    if (config.hasRecording) deviceRecProperty_ = std::make_unique<VkrPropertyDeviceRec>(access, *this, config);
    sensorProperty_ = std::make_unique<VkrPropertySensor>(access, *this, config);
    validIndexProperty_ = std::make_unique<VkrPropertyValidIndex>(access, deviceRecProperty_.get(), config);
    RegisterProperties();
    ResetVideoModeInfo();
}

VkrImageStream::~VkrImageStream()
{
    // Stopping has to happen here, while this class's overrides and members still exist; virtual
    // calls made from the base destructor would no longer reach them.
    stop();
    ClearImageProc();
    table_.Clear();
}

// A null getter or setter makes an id write-only or read-only. The entries hold plain pointers to
// objects owned by the unique_ptr members, so those objects must not be replaced while the table
// is in use.
void VkrImageStream::RegisterProperties()
{
    using VM = VkrPropertyVideoMode;
    using P = VkrProperty;
    // The table passes objects as void*, and CallGetter and CallSetter cast them back to their
    // template's type. The pointer stored must therefore have exactly that type: the VkrProperty*
    // parameter converts to the base here, while the direct Set calls below store the derived
    // pointer together with derived methods.
    auto pair = [this](int id, VkrProperty* object, bool settable) {
        table_.Set(id, object, &CallGetter<P, &P::GetValue>, settable ? &CallSetter<P, &P::SetValue> : nullptr);
    };
    auto limit = [this](int id, VkrProperty* object, bool max) {
        table_.Set(id, object, max ? &CallGetter<P, &P::GetMax> : &CallGetter<P, &P::GetMin>, nullptr);
    };
    pair(ONI_STREAM_PROPERTY_VIDEO_MODE, videoModeProperty_.get(), true);
    table_.Set(ONI_STREAM_PROPERTY_STRIDE, videoModeProperty_.get(), &CallGetter<VM, &VM::GetStride>, nullptr);
    table_.Set(STREAM_PROPERTY_PROBE_VIDEO_INFO, videoModeProperty_.get(), &CallGetter<VM, &VM::GetProbeVideoInfo>,
               nullptr);
    table_.Set(STREAM_PROPERTY_RECEIVE_FRAME_MODE, videoModeProperty_.get(),
               &CallGetter<VM, &VM::GetReceiveFrameMode>, &CallSetter<VM, &VM::SetReceiveFrameMode>);
    pair(STREAM_PROPERTY_GAIN, gainProperty_.get(), true);
    limit(STREAM_PROPERTY_GAIN_MIN, gainProperty_.get(), false);
    limit(STREAM_PROPERTY_GAIN_MAX, gainProperty_.get(), true);
    pair(STREAM_PROPERTY_EXPOSURE, exposureProperty_.get(), true);
    limit(STREAM_PROPERTY_EXPOSURE_MIN, exposureProperty_.get(), false);
    limit(STREAM_PROPERTY_EXPOSURE_MAX, exposureProperty_.get(), true);
    pair(STREAM_PROPERTY_FOCUS, focusProperty_.get(), true);
    limit(STREAM_PROPERTY_FOCUS_MIN, focusProperty_.get(), false);
    limit(STREAM_PROPERTY_FOCUS_MAX, focusProperty_.get(), true);

    using IP = VkrPropertyImageProc;
    table_.Set(STREAM_PROPERTY_IMAGE_PROC, imageProcProperty_.get(), nullptr, &CallSetter<IP, &IP::SetImageProc>);
    using S = VkrPropertySensor;
    table_.Set(STREAM_PROPERTY_SENSOR_MACRO, sensorProperty_.get(), nullptr, &CallSetter<S, &S::SetSensor>);
    table_.Set(STREAM_PROPERTY_COLOR_ORDER, sensorProperty_.get(), &CallGetter<S, &S::GetColorOrder>, nullptr);
    table_.Set(STREAM_PROPERTY_SENSOR_BIT_DEPTH, sensorProperty_.get(), &CallGetter<S, &S::GetBitDepth>, nullptr);
    // Without recording these six ids get no entry at all.
    if (deviceRecProperty_) {
        using R = VkrPropertyDeviceRec;
        R* rec = deviceRecProperty_.get();
        table_.Set(STREAM_PROPERTY_RECORD_START, rec, nullptr, &CallSetter<R, &R::StartRecord>);
        table_.Set(STREAM_PROPERTY_RECORD_STOP, rec, nullptr, &CallSetter<R, &R::StopRecord>);
        table_.Set(STREAM_PROPERTY_PLAYBACK_START, rec, nullptr, &CallSetter<R, &R::StartPlayback>);
        table_.Set(STREAM_PROPERTY_PLAYBACK_STOP, rec, nullptr, &CallSetter<R, &R::StopPlayback>);
        table_.Set(STREAM_PROPERTY_RECORD_COUNT, rec, &CallGetter<R, &R::GetRecordCount>, nullptr);
        table_.Set(STREAM_PROPERTY_RECORD_STATE, rec, &CallGetter<R, &R::GetRecordState>, nullptr);
    }
    using VI = VkrPropertyValidIndex;
    table_.Set(STREAM_PROPERTY_VALID_INDEX, validIndexProperty_.get(), &CallGetter<VI, &VI::GetValidIndex>, nullptr);
}

OniStatus VkrImageStream::GetPropertyFromTable(int propertyId, void* data, int* dataSize)
{
    return GetStreamProperty(table_, mask_, propertyId, data, dataSize);
}

OniStatus VkrImageStream::SetPropertyFromTable(int propertyId, const void* data, int dataSize)
{
    return SetStreamProperty(table_, mask_, propertyId, data, dataSize);
}

bool VkrImageStream::IsPropertyInTable(int propertyId)
{
    return IsStreamPropertySupported(table_, propertyId);
}

// Keeps only the pointer; StartCapture copies the services behind it at each start, so it must
// still be valid then.
void VkrImageStream::setServices(oni::driver::StreamServices* services)
{
    std::lock_guard lock(DeviceLock());
    servicesSource_ = services;
    VkrStream::setServices(services);
}

// Takes no lock itself; getRequiredFrameSize already holds the device lock when the measurement
// gets here. A missing panel or grab panel gives 0.
int VkrImageStream::GrabTimeoutSeconds()
{
    CDialogInput* panel = access_.GetDialogInput();
    CDialogGrab* grab = panel != nullptr ? panel->GetGrabPanel() : nullptr;
    return grab != nullptr ? grab->GetGrabSetting().timeoutSeconds : 0;
}

std::int32_t VkrImageStream::StoredBitDepth()
{
    std::lock_guard lock(DeviceLock());
    CDialogInput* panel = access_.GetDialogInput();
    CDialogGrab* grab = panel != nullptr ? panel->GetGrabPanel() : nullptr;
    return grab != nullptr ? grab->GetGrabSetting().bitDepth : 0;
}

int VkrImageStream::getRequiredFrameSize()
{
    std::lock_guard lock(DeviceLock());
    xnLogVerbose(mask_, "Color image capture start");
    // A measurement sets up the grabber anew, which must not happen under a running capture, so
    // the size of the last measurement is returned instead.
    if (IsCapturing()) {
        xnLogWarning(mask_, "Already color image capture started");
        return requiredFrameSize_;
    }
    return MeasureFrameSize();
}

// Receives a trial frame and derives the buffer size from its real geometry. Returns 0 on failure.
// The caller must hold the device lock and no capture may be running.
int VkrImageStream::MeasureFrameSize()
{
    CGrab& grab = *access_.GetGrabber();
    const std::uint32_t mode = videoModeProperty_->ReceiveFrameMode();
    grab.SetSortSwitches(IsSortedMode(mode), IsSortedMode(mode), mode == 3);
    grab.SetHeaderKind(videoModeProperty_->HeaderKind());
    // Cleared first, so that a failed measurement leaves 0 behind and StartCapture refuses instead
    // of using an older size.
    requiredFrameSize_ = 0;
    if (!grab.DoBeforeMonitor(GrabTimeoutSeconds(), true, static_cast<int>(mode), nullptr)) {
        xnLogError(mask_, "Failed to DoBeforeMonitor for frame buffer size");
        if (!grab.FlushFrames(nullptr)) xnLogError(mask_, "Failed to DoAfterMonitor");
        return 0;
    }
    // Width and height come from the frame just grabbed, but pixel format and rate from the icf.
    videoMode_ = {static_cast<OniPixelFormat>(videoModeProperty_->IcfPixelFormat()), grab.OutWidth(), grab.OutHeight(),
                  videoModeProperty_->IcfFps()};
    requiredFrameSize_ = RequiredFrameSize(static_cast<int>(mode));
    const bool processing = WithFirstImageProc([](const ImageProcEntry* entry) {
        return entry != nullptr && entry->enabled != 0;
    });
    // A probe asks only for the input mode, so preCapture_ skips the enlargement for processed
    // output. Otherwise the larger size wins: 614400 bytes of input and a 640x480 output at 3
    // bytes a pixel give 921600.
    if (processing && !preCapture_) {
        OniVideoMode out{};
        if (!videoModeProperty_->GetOutputMode(&out)) {
            xnLogWarning(mask_, "VideoMode is not set for ISP mode, using input VideoMode");
            return requiredFrameSize_;
        }
        requiredFrameSize_ = std::max(requiredFrameSize_.load(), FrameBytes(out));
    }
    xnLogVerbose(mask_, "Color image capture start(image size=%dx%d mode=%d buffer size=%d PreCapture=%d)",
                 videoMode_.resolutionX, videoMode_.resolutionY, static_cast<int>(mode), requiredFrameSize_.load(),
                 preCapture_ ? 1 : 0);
    return requiredFrameSize_;
}

int VkrImageStream::RequiredFrameSize(int mode)
{
    const CGrab& grab = *access_.GetGrabber();
    const int pixels = grab.OutWidth() * grab.OutHeight();
    const int bytes = GetBytesPerPixel(videoMode_.pixelFormat) * pixels;
    if (mode == static_cast<int>(kRawMode)) {
        // The client library fills the whole buffer, escape bytes included.
        const auto buffer = static_cast<int>(std::min<std::uint64_t>(grab.GetFrameBufferSize(), 0x7FFFFFFF));
        return std::max(bytes + kRawFrameOverhead, buffer);
    }
    // The grabber writes 16-bit pixels whatever the pixel format.
    return std::max(bytes, 2 * pixels);
}

// Runs the measurement with preCapture_ set and hands out the input mode it found. While a capture
// runs nothing is measured and *mode keeps what the caller put there. The device lock is taken
// again inside getRequiredFrameSize, so it must be recursive.
OniStatus VkrImageStream::ProbeVideoInfo(OniVideoMode* mode)
{
    std::lock_guard lock(DeviceLock());
    if (IsCapturing()) {
        xnLogWarning(mask_, "Already usb capture started.");
        return ONI_STATUS_OK;
    }
    preCapture_ = true;
    const int size = getRequiredFrameSize();
    preCapture_ = false;
    if (size == 0) return ONI_STATUS_ERROR;
    *mode = videoMode_;
    return ONI_STATUS_OK;
}

// Needs a successful getRequiredFrameSize beforehand, because both the buffer size and videoMode_
// come from it. Starts the grabber, then gathers the settings for the capture thread.
OniStatus VkrImageStream::StartCapture()
{
    if (requiredFrameSize_ == 0) {
        xnLogError(mask_, "Couldn't start capture, failed to get frame buffer size");
        // The usual cause: a camera module sends frames only once its mode
        // is started, which an icf does; OpenNI2 applications load none.
        std::string board = config_.boardName;
        // The lambda takes unsigned char because std::tolower is undefined for negative values,
        // which a plain char can hold.
        std::ranges::transform(board, board.begin(), [](unsigned char c) { return std::tolower(c); });
        DRIVER_ERROR(deviceMessages_,
                     "No frame came from the board to start the stream: load an icf that starts the module's mode "
                     "first (DEVICE_PROPERTY_LOAD_CONFIG_FILE, or vkrmacro --board %s --icf <icf>)",
                     board.c_str());
        return ONI_STATUS_ERROR;
    }
    if (servicesSource_ == nullptr) return ONI_STATUS_ERROR;
    services_ = *servicesSource_;
    if (IsCapturing()) {
        xnLogWarning(mask_, "Already color image capture started");
        return ONI_STATUS_OK;
    }
    CGrab& grab = *access_.GetGrabber();
    const auto mode = static_cast<int>(videoModeProperty_->ReceiveFrameMode());
    grab.ResetFrameReady();
    if (!grab.StartMonitor(false, mode, ServicesFor(mode))) {
        xnLogError(mask_, "Failed to DoBeforeMonitor for capturing");
        // A failed start is flushed with the same services it was given, as a normal stop would
        // do.
        if (!grab.FlushFrames(ServicesFor(mode))) xnLogError(mask_, "Failed to DoAfterMonitor");
        return ONI_STATUS_ERROR;
    }
    // Needed once per RegisterAccess. A failure is only logged and the capture goes on; the flag
    // stays clear, so the next start tries again.
    if (!access_.IsHiAddressFixed()) {
        if (access_.InitHiAddress()) {
            access_.SetHiAddressFixed(true);
        } else {
            xnLogError(mask_, "Failed to initialize HiAddress");
        }
    }
    CaptureSetup setup;
    setup.in = videoMode_;
    // Without an output mode the output equals the input, so a processing function is asked for
    // the input's own geometry and format.
    if (!videoModeProperty_->GetOutputMode(&setup.out)) setup.out = videoMode_;
    setup.mode = mode;
    setup.timeoutSeconds = GrabTimeoutSeconds();
    setup.hasPanel = access_.GetDialogInput() != nullptr;
    setup.bitDepth = StoredBitDepth();
    setup.colorOrder = GetColorOrder();
    setup_ = setup;
    return ONI_STATUS_OK;
}

OniStatus VkrImageStream::StopCapture()
{
    // Playback restarts the capture through stop(), which ends up here. Resetting then would run
    // PlayStop and forget the recorded channels that the playback is about to use, so the
    // recording state is reset only when the stop is a real one.
    if (!deviceRecProperty_ || !deviceRecProperty_->IsRestarting()) {
        if (deviceRecProperty_ && deviceRecProperty_->ResetDeviceRecState() != ONI_STATUS_OK) {
            xnLogError(mask_, "Failed to reset device recording state");
        }
    }
    // The mode comes from setup_ because the receive mode property may have changed since the
    // start, and the flush must match how the grabber was started.
    if (!access_.GetGrabber()->FlushFrames(ServicesFor(setup_.mode))) xnLogError(mask_, "Failed to DoAfterMonitor");
    xnLogVerbose(mask_, "Color image capture stop");
    return ONI_STATUS_OK;
}

// Measures again before starting, since the frame geometry may differ after a board macro. The
// device lock is held over both steps, so no other holder of the lock can come between them.
OniStatus VkrImageStream::RestartCapture()
{
    std::lock_guard lock(DeviceLock());
    if (getRequiredFrameSize() == 0) return ONI_STATUS_ERROR;
    const OniStatus status = start();
    if (status != ONI_STATUS_OK) xnLogError(mask_, "Failed to ReStartCapture: rc=%d", static_cast<int>(status));
    return status;
}

void VkrImageStream::WakeCaptureLoop()
{
    access_.GetGrabber()->WakeReceiver();
}

// Microseconds since the first call, which itself returns 0: a first frame at 5000000 gives 0 and
// one at 5033000 gives 33000. The zero point isn't reset by a stop, so timestamps continue across
// restarts. It has its own mutex because the capture thread must not take the device lock.
std::uint64_t VkrImageStream::TimestampNow()
{
    const auto now = std::chrono::duration_cast<std::chrono::microseconds>(tq::clock::now().time_since_epoch());
    const auto micros = static_cast<std::uint64_t>(now.count());
    std::lock_guard lock(timestampLock_);
    if (!firstTimestamp_) firstTimestamp_ = micros;
    return micros - *firstTimestamp_;
}

void VkrImageStream::CaptureLoop()
{
    const CaptureSetup setup = setup_;
    xnLogInfo(mask_, "Capture thread start");
    bool failed = false;
    std::vector<std::uint8_t> processing;
    if (!setup.hasPanel) {
        xnLogError(mask_, "GetDialogInput return NULL pointer");
        // Ending the capture here makes the loop below fall through, so the line header is still
        // reset on the way out.
        SetCapturing(false);
        failed = true;
    } else if (GetImageProcCount() > 0) {
        // The output must fit the frame, else frames go out unprocessed.
        const int outputBytes = FrameBytes(setup.out);
        if (setup.mode == static_cast<int>(kRawMode)) {
            xnLogInfo(mask_, "Capture in RAW mode without image processing");
        } else if (outputBytes <= requiredFrameSize_) {
            try {
                // Sized for the whole frame, not for the output, because the grabber writes its
                // unprocessed input here.
                processing.resize(static_cast<std::size_t>(requiredFrameSize_.load()));
            } catch (const std::bad_alloc&) {
                xnLogError(mask_, "Failed to alloc Image processing buffer");
                SetCapturing(false);
                failed = true;
            }
        }
    }
    while (IsCapturing()) DeliverFrame(setup, processing.empty() ? nullptr : processing.data(), processing.size());
    access_.GetGrabber()->ResetLineHeader();
    if (failed) xnLogError(mask_, "Capture GrabMain error");
    xnLogInfo(mask_, "Capture thread end");
}

// Acquires a frame, lets the grabber fill it or the processing buffer, processes if wanted,
// describes the result and raises it. Every path that acquired a frame also releases one.
void VkrImageStream::DeliverFrame(const CaptureSetup& setup, std::uint8_t* processingBuffer,
                                  std::size_t processingBytes)
{
    OniFrame* frame = services_.acquireFrame();
    if (frame == nullptr) {
        xnLogWarning(mask_, "AcquireFrame() return NULL pointer");
        tq::clock::sleep_for(kAcquirePause);
        return;
    }
    // OpenNI2 sized its frames at its own start; a restart may have measured anew.
    const auto capacityOf = [](const OniFrame* held) { return static_cast<std::size_t>(std::max(held->dataSize, 0)); };
    // The enabled flag is read anew for each frame, so processing can be switched on and off
    // during a capture, provided the loop allocated its buffer.
    const bool process = processingBuffer != nullptr &&
                         static_cast<std::size_t>(FrameBytes(setup.out)) <= capacityOf(frame) &&
                         WithFirstImageProc([](const ImageProcEntry* entry) {
                             return entry != nullptr && entry->enabled != 0;
                         });
    // With processing, the raw image goes to the scratch buffer and the function writes its output
    // into the frame; otherwise the grabber writes into the frame directly.
    void* destination = process ? processingBuffer : frame->data;
    const std::size_t destinationBytes = process ? processingBytes : capacityOf(frame);
    FrameInfo info;
    std::uint32_t boardFrameNumber = 0;
    if (!access_.GetGrabber()->ReceiveFrame(destination, destinationBytes, info, setup.timeoutSeconds,
                                             boardFrameNumber, setup.mode, frame)) {
        xnLogWarning(mask_, "Failed to Capture");
        services_.releaseFrame(frame);
        return;
    }
    // In mode 2 the frame in hand is now the one the board filled.
    const std::size_t capacity = capacityOf(frame);
    if (config_.passesBoardFrameNumber) xnLogVerbose(mask_, "Board frame number: %u", boardFrameNumber);
    const int inLineBytes = GetBytesPerPixel(setup.in.pixelFormat) * setup.in.resolutionX;
    const int outLineBytes = GetBytesPerPixel(setup.out.pixelFormat) * setup.out.resolutionX;
    bool processed = false;
    if (process) {
        const ImageProcInfo procInfo{requiredFrameSize_,  setup.in.resolutionX, setup.in.resolutionY,
                                     inLineBytes,         GetBytesPerPixel(setup.in.pixelFormat),
                                     setup.bitDepth,      setup.colorOrder,     setup.mode,
                                     setup.out};
        // The entry is looked up again and may be gone since the check above; that counts as a
        // failure just like a false from the function.
        processed = WithFirstImageProc([&](ImageProcEntry* entry) {
            return entry != nullptr &&
                   entry->function(entry->context.data(), &procInfo, processingBuffer, frame->data);
        });
        if (!processed) {
            xnLogError(mask_, "Fail returned from Image processing library");
            // The frame still goes out, as the unprocessed input with the input's mode, cut to the
            // smaller of the two buffers.
            std::memcpy(frame->data, processingBuffer, std::min(processingBytes, capacity));
        }
    }
    const OniVideoMode& mode = processed ? setup.out : setup.in;
    frame->videoMode = mode;
    frame->width = mode.resolutionX;
    frame->height = mode.resolutionY;
    frame->stride = processed ? outLineBytes : inLineBytes;
    // Processed 640x480 output at 3 bytes a pixel has a stride of 1920 and a size of 921600.
    // Unprocessed frames report the measured size, which can exceed height times stride: a 1-byte
    // 640x480 input has stride 640 but 614400 bytes.
    frame->dataSize = processed ? mode.resolutionY * outLineBytes
                                : static_cast<int>(std::min<std::size_t>(requiredFrameSize_.load(), capacity));
    frame->frameIndex = static_cast<int>(info.frameNumber);
    frame->croppingEnabled = FALSE;
    frame->cropOriginX = 0;
    frame->cropOriginY = 0;
    frame->sensorType = ONI_SENSOR_COLOR;
    frame->timestamp = TimestampNow();
    // The release must come last, because the loop's own hold keeps the frame alive while it is
    // being raised.
    raiseNewFrame(frame);
    services_.releaseFrame(frame);
}

// The slot is read through two pointers, so an icf loaded later is seen without telling the stream
// its address. Without an icf, or with one that has no mode, the format falls back to GRAY16 with
// alignment and rate 0.
void VkrImageStream::ResetVideoModeInfo()
{
    std::lock_guard lock(DeviceLock());
    const ZvDeviceInfo_t* icf = icfInfoSlot_ != nullptr ? *icfInfoSlot_ : nullptr;
    if (icf != nullptr && icf->has_mode != 0) {
        videoModeProperty_->SetIcfInfo(icf->alignment, icf->mode.pixelFormat, icf->mode.fps);
    } else {
        videoModeProperty_->SetIcfInfo(0, ONI_PIXEL_FORMAT_GRAY16, 0);
    }
    xnLogInfo(mask_, "VKR VideoMode Info is reset");
}

int VkrImageStream::GetColorOrder()
{
    std::lock_guard lock(DeviceLock());
    const ZvDeviceInfo_t* icf = icfInfoSlot_ != nullptr ? *icfInfoSlot_ : nullptr;
    if (icf == nullptr) return -1;
    for (const ColorPattern& pattern : kColorPatterns) {
        // The comparison is bounded by the field's size, so a pattern that fills the field without
        // a terminator isn't read past its end. "GrRBGb" gives 1.
        if (std::strncmp(icf->color_pattern, pattern.text, sizeof(icf->color_pattern)) == 0) return pattern.order;
    }
    return -1;
}
