/*
 * Reads frames from the board's bulk pipe on a thread of its own and offers the newest to a
 * consumer. A probe reads one frame first to learn its geometry; the transfers then hold every
 * header to the probed size. Each frame buffer travels from the source or the spare slot through a
 * transfer into the latest slot, or back to the spare slot when the transfer fails. The lock
 * guards those two slots, and a stop request is a flag for the loop plus a signal that cuts its
 * retry wait short.
 */
#include "lynx/Grabber.h"

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "LogSources.h"
#include "lynx/LynxCommandPacket.h"
#include "lynx/USBModule.h"
#include "tq/clock.h"

namespace {

// The last index that still fits a signed 32-bit frameIndex; the counter restarts at 0 after it,
// so no index turns negative.
constexpr std::uint64_t kFrameIndexWrap = 0x7FFFFFFF;

// Bytes per sample and marker bytes by bits per pixel; 0 for a depth the
// board does not send.
std::uint32_t SampleBytes(std::int32_t bitDepth)
{
    switch (bitDepth) {
    case 8: return 1;
    case 10: case 12: case 14: case 16: return 2;
    case 20: case 24: return 4;
    default: return 0;
    }
}

// A deadline already past gives 0; cast unclamped, the negative difference would become a very
// long wait.
std::uint32_t RemainingMs(tq::clock::time_point until)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - tq::clock::now()).count();
    return left > 0 ? static_cast<std::uint32_t>(left) : 0;
}

}  // namespace

CGrabber::CGrabber(CUSBModule* usbModule, std::int32_t bitDepth, LynxFrameSource* frameSource,
                   std::int32_t receiveFrameMode)
    : usbModule(usbModule), bitDepth(bitDepth), frameSource(frameSource), receiveFrameMode(receiveFrameMode)
{
}

// The thread uses this object's members, so it has to end before they are destroyed.
CGrabber::~CGrabber()
{
    RequestStop();
    WaitThread();
}

void CGrabber::RequestStop()
{
    // The flag goes up before the signal, so a loop woken from its wait finds it set. A transfer
    // under way is not cut short: Run tests the flag between transfers.
    stopRequested = true;
    stopSignal.Set();
}

bool CGrabber::ReadHeaderBlock(std::uint8_t* block)
{
    if (usbModule->BulkReadNoneOpen(lynx::kFrameInPipe, block, LynxFrameHeader::kBlockSize)) return true;
    LogTransferError("[ERROR] Frame data BulkReadNoneOpen Error (Hedder)");
    return false;
}

// Logs the first transfer error of a series only; TransferFrameData arms it again once a whole
// frame has arrived.
void CGrabber::LogTransferError(const char* text)
{
    if (errorLogged) return;
    errorLogged = true;
    LogMessage(kGrabberLog, XN_LOG_ERROR, "%s", text);
}

// Derives the geometry from one header, then reads the rest of that frame so that the next read
// starts at a header again. At 12 bits a sample takes 2 bytes, so 3840 line bytes give a width of
// 1920. With frame markers on, that depth has 8 marker bytes: mode 1 counts 16 extraBytes, any
// other mode skips 8 at each end.
bool CGrabber::ProbeFrameGeometry()
{
    std::uint8_t block[LynxFrameHeader::kBlockSize];
    if (!ReadHeaderBlock(block)) return false;
    const LynxFrameHeader header = LynxFrameHeader::Parse(block);
    frameSize = header.FrameSize;
    skipBytes = 0;
    extraBytes = 0;
    const std::uint32_t sampleBytes = SampleBytes(bitDepth);
    if (sampleBytes != 0) {
        width = header.lineBytes / sampleBytes;
        if (usbModule->GetMipiSofEof()) {
            const std::uint32_t markerBytes = sampleBytes == 1 ? 4 : 8;
            (receiveFrameMode == 1 ? extraBytes : skipBytes) = receiveFrameMode == 1 ? 2 * markerBytes : markerBytes;
        }
    }
    // A device-sent size is trusted only as far as it makes a frame.
    const bool valid = header.lineBytes != 0 && frameSize >= 2 * skipBytes &&
                       frameSize <= LynxFrameHeader::kMaxFrameSize &&
                       (frameSize - 2 * skipBytes) / header.lineBytes != 0;
    if (!valid) {
        LogMessage(kGrabberLog, XN_LOG_ERROR, "[ERROR] Frame header invalid : FrameSize %u line bytes %u", frameSize,
                   static_cast<unsigned>(header.lineBytes));
        return false;
    }
    // The check above has ruled out a zero line length and a frame smaller than its markers, so
    // the division is defined and the subtraction cannot wrap.
    height = (frameSize - 2 * skipBytes) / header.lineBytes;
    // The pipe is read in whole blocks: header and frame together are rounded up, and one byte
    // over a block costs another full block.
    readLength = (frameSize + LynxFrameHeader::kDataStart + LynxFrameHeader::kBlockSize - 1) /
                 LynxFrameHeader::kBlockSize * LynxFrameHeader::kBlockSize;
    // Only a place to drain the frame into; its content is dropped on return.
    std::vector<std::uint8_t> frame;
    try {
        frame.resize(readLength);
    } catch (const std::bad_alloc&) {
        LogTransferError("[ERROR]Memory Allocate Error (CreateSizeData)");
        return false;
    }
    // The first block already holds the start of the pixels. Its leading marker is left out, and
    // the second read continues right behind the copied bytes.
    const std::uint32_t headBytes = LynxFrameHeader::kDataStart - skipBytes;
    std::memcpy(frame.data(), block + LynxFrameHeader::kDataStart + skipBytes, headBytes);
    if (!usbModule->BulkReadNoneOpen(lynx::kFrameInPipe, frame.data() + headBytes,
                                     static_cast<std::int32_t>(readLength - LynxFrameHeader::kBlockSize))) {
        LogTransferError("[ERROR] Frame data BulkReadNoneOpen Error (Data)");
        return false;
    }
    return true;
}

// Holds an open reference just for the probe and gives it back on either result. The outputs are
// written on success only.
bool CGrabber::GetFrameSizeFromHeader(std::uint32_t* outWidth, std::uint32_t* outHeight, std::uint32_t* outReadLength)
{
    if (!usbModule->AddOpenRef()) return false;
    const bool probed = ProbeFrameGeometry();
    usbModule->ReleaseOpenRef();
    if (!probed) return false;
    *outWidth = width;
    *outHeight = height;
    *outReadLength = readLength;
    return true;
}

// Fills `data` with one frame, using the frameSize, skipBytes and readLength set by the probe. The
// buffer must also take the padding of the last block, not just the pixels. A header that does not
// match costs one block and returns false, so repeated calls move through the stream until a
// header fits.
bool CGrabber::TransferFrameData(std::uint8_t* data)
{
    std::uint8_t block[LynxFrameHeader::kBlockSize];
    if (!ReadHeaderBlock(block)) return false;
    const LynxFrameHeader header = LynxFrameHeader::Parse(block);
    if (header.FrameSize != frameSize || !header.HasSignature()) {
        if (!headerError && header.FrameSize != frameSize) {
            LogMessage(kGrabberLog, XN_LOG_ERROR, "[ERROR] pHedder->FrameSize : %d  Frame size did not match",
                       static_cast<int>(header.FrameSize));
        } else if (!headerError) {
            // The field is a fixed-size array, so the bounded copy supplies the terminator that %s
            // needs.
            const std::string text(header.noUsed, sizeof header.noUsed);
            LogMessage(kGrabberLog, XN_LOG_ERROR, "[ERROR] pHedder->noUsed : %s  Error is not \"LYNX\"", text.c_str());
        }
        // Mutes further header messages until a good header comes, and tells Run to retry without
        // waiting.
        headerError = true;
        return false;
    }
    // Cleared before the data is read, so a failure there counts as a transfer error and Run paces
    // its retry.
    headerError = false;
    const std::uint32_t headBytes = LynxFrameHeader::kDataStart - skipBytes;
    std::memcpy(data, block + LynxFrameHeader::kDataStart + skipBytes, headBytes);
    if (!usbModule->BulkReadNoneOpen(lynx::kFrameInPipe, data + headBytes,
                                     static_cast<std::int32_t>(readLength - LynxFrameHeader::kBlockSize))) {
        LogTransferError("[ERROR] Frame data BulkReadNoneOpen Error (Data)");
        return false;
    }
    errorLogged = false;
    return true;
}

// The caller owns the frame and must hand it on through KeepFrame or KeepSpare. The result is null
// when there is no spare and the source has none to give.
OniFrame* CGrabber::AcquireFrame()
{
    std::lock_guard hold(lock);
    OniFrame* frame = spareFrame;
    spareFrame = nullptr;
    if (frame == nullptr && frameSource != nullptr) {
        frame = frameSource->services->acquireFrame(frameSource->services->streamServices);
    }
    if (frame == nullptr) LogMessage(kGrabberLog, XN_LOG_WARNING, "AcquireFrame() return NULL pointer");
    return frame;
}

// Ownership passes to the caller; a second call returns null until another frame has been kept.
OniFrame* CGrabber::TakeLatestFrame()
{
    std::lock_guard hold(lock);
    OniFrame* frame = latestFrame;
    latestFrame = nullptr;
    return frame;
}

void CGrabber::ReleaseFrame(OniFrame* frame)
{
    if (frame != nullptr) frameSource->services->releaseFrame(frameSource->services->streamServices, frame);
}

// The newest frame replaces the one the consumer has not taken, which
// becomes the spare: a slow consumer sees the newest and nothing allocates.
void CGrabber::KeepFrame(OniFrame* frame)
{
    OniFrame* dropped = nullptr;
    {
        std::lock_guard hold(lock);
        dropped = spareFrame;
        spareFrame = latestFrame;
        latestFrame = frame;
    }
    // With A latest, B kept and no spare, A becomes the spare and nothing is released here; an
    // older spare would go back to the source.
    ReleaseFrame(dropped);
    // Set after the slot is filled, so a consumer that wakes finds the frame.
    frameSource->newFrameEvent->Set();
}

// Null empties the slot and releases what was in it, as Run does at its end.
void CGrabber::KeepSpare(OniFrame* frame)
{
    OniFrame* dropped = nullptr;
    {
        std::lock_guard hold(lock);
        dropped = spareFrame;
        spareFrame = frame;
    }
    ReleaseFrame(dropped);
}

bool CGrabber::OnThreadStart()
{
    startedEvent.Set();
    return true;
}

std::uint32_t CGrabber::Run()
{
    LogMessage(kGrabberLog, XN_LOG_INFO, "Grabber thread start");
    const bool opened = usbModule->AddOpenRef();
    while (!stopRequested) {
        OniFrame* frame = AcquireFrame();
        if (frame == nullptr) {
            LogMessage(kGrabberLog, XN_LOG_WARNING, "Failed to GetEmptyFrameBuffer");
            tq::clock::sleep_for(std::chrono::milliseconds(1));
            continue;
        }
        // Taken before the transfer, so time spent in a failing read counts toward the pause: a
        // read that used up the whole pipe timeout is retried at once.
        const auto began = tq::clock::now();
        if (TransferFrameData(static_cast<std::uint8_t*>(frame->data))) {
            frame->frameIndex = static_cast<int>(frameCounter);
            frameCounter = frameCounter >= kFrameIndexWrap ? 0 : frameCounter + 1;
            KeepFrame(frame);
        } else {
            LogMessage(kGrabberLog, XN_LOG_ERROR, "Failed to TransferFrameData timeout");
            KeepSpare(frame);
            // A board that is gone fails its reads at once: retry at the pace
            // of a board that stopped sending, not in a busy loop. A dropped
            // header goes on at once with what the board sends next.
            if (!headerError) {
                stopSignal.WaitSignal(RemainingMs(began + std::chrono::milliseconds(lynx::kPipeTimeoutMs)));
            }
        }
    }
    frameCounter = 0;
    // Both slots are emptied once the loop has ended, so no frame stays with the grabber.
    ReleaseFrame(TakeLatestFrame());
    KeepSpare(nullptr);
    if (opened) usbModule->ReleaseOpenRef();
    LogMessage(kGrabberLog, XN_LOG_INFO, "Grabber thread end");
    return 1;
}
