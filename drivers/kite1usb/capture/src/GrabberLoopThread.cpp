/*
 * Runs the grabber thread, which captures frames and passes them to the stream through two guarded
 * slots. Each pass of Run follows the monitor flag when between frames, then acts on the state:
 * wait, read a frame or take a capture step. A finished frame goes into the latest slot and the
 * event is set; a frame nobody took becomes the spare and is filled again. Stream services are
 * called outside the lock, and both slots are emptied before the thread ends.
 */
#include "kite1usb/GrabberLoopThread.h"

#include <algorithm>
#include <chrono>

#include "CaptureCodes.h"
#include "ShortTransfer.h"
#include "kite1usb/BoardModuleIF.h"
#include "kite1usb/DialogInput.h"
#include "oniutil/log.h"
#include "tq/clock.h"

namespace {

// The frame index is a signed int, so the counter returns to 0 before it would turn negative.
constexpr std::uint32_t kFrameCounterEnd = 0x80000000u;
constexpr std::uint32_t kBulkReadTimeoutMs = 10000;
constexpr std::uint64_t kBulkGranule = 1024;
constexpr auto kPausedWait = std::chrono::milliseconds(100);
constexpr auto kAfterFrameWait = std::chrono::milliseconds(2);
constexpr auto kIdleWait = std::chrono::milliseconds(1);

// The pipe moves whole 1024-byte blocks, so that is what a buffer must hold.
std::uint64_t RoundUpToGranule(std::uint32_t size)
{
    // 614400 is already 600 blocks and stays; 614401 becomes 615424. The 64-bit sum cannot wrap
    // for sizes near the 32-bit end.
    return (std::uint64_t{size} + kBulkGranule - 1) / kBulkGranule * kBulkGranule;
}

}  // namespace

CGrabberLoopThread::CGrabberLoopThread(CBoardModuleIF* board, CDialogInput* dialog) : m_board(board), m_dialog(dialog)
{
}

CGrabberLoopThread::~CGrabberLoopThread() = default;

OniFrame* CGrabberLoopThread::GetEmptyFrameBuffer(oni::driver::StreamServices& services)
{
    OniFrame* frame = nullptr;
    {
        const std::lock_guard hold(m_frameLock);
        // The swap empties the slot as it takes the spare, so the buffer belongs to the caller
        // alone until it is put back in a slot.
        std::swap(frame, m_spareFrame);
    }
    if (frame == nullptr) frame = services.acquireFrame();
    if (frame == nullptr) xnLogWarning(kSensorCtrlMask, "AcquireFrame() return NULL pointer");
    return frame;
}

// Takes over the frame and gives a displaced spare back to the stream. A null frame just empties
// the slot.
void CGrabberLoopThread::KeepAsSpare(oni::driver::StreamServices& services, OniFrame* frame)
{
    OniFrame* previous = nullptr;
    {
        const std::lock_guard hold(m_frameLock);
        previous = m_spareFrame;
        m_spareFrame = frame;
    }
    if (previous != nullptr) services.releaseFrame(previous);
}

OniFrame* CGrabberLoopThread::TakeLatestFrame()
{
    const std::lock_guard hold(m_frameLock);
    OniFrame* frame = m_latestFrame;
    // Cleared under the same lock, so a frame is handed out once and the grabber cannot reuse a
    // buffer the stream now holds.
    m_latestFrame = nullptr;
    return frame;
}

bool CGrabberLoopThread::ReadFrame(oni::driver::StreamServices& services, tq::win32::Event& event)
{
    if (m_state != kReading) {
        xnLogError(kSensorCtrlMask, "Unexpected state: state=[%d]", static_cast<int>(m_state.load()));
        return false;
    }
    OniFrame* frame = GetEmptyFrameBuffer(services);
    // Having no buffer is not fatal: the state stays 4, and Run tries again after its wait.
    if (frame == nullptr) {
        xnLogWarning(kSensorCtrlMask, "Failed to GetEmptyFrameBuffer");
        return true;
    }
    // Read once, so that the buffer check and the transfer work with the same size.
    const std::uint32_t size = m_frameDataSize;
    // The board may report a larger frame after a pause or restart than the
    // stream sized its buffers for; reading it would run past the buffer.
    if (RoundUpToGranule(size) > static_cast<std::uint64_t>(std::max(frame->dataSize, 0))) {
        xnLogError(kSensorCtrlMask, "Frame size exceeds buffer: size=[%d] buffer=[%d]", static_cast<int>(size),
                   frame->dataSize);
        KeepAsSpare(services, frame);
        m_state = kFailed;
        return false;
    }
    if (!m_board->BulkRead(static_cast<std::uint8_t*>(frame->data), static_cast<std::int32_t>(size),
                           kBulkReadTimeoutMs)) {
        // Asked first, because later calls may overwrite the thread's last error.
        const bool shortTransfer = LastTransferWasShort();
        KeepAsSpare(services, frame);
        if (!shortTransfer) {
            xnLogWarning(kSensorCtrlMask, "Failed to BulkRead: Bulk transfer timeout: transSize=[%d]",
                         static_cast<int>(size));
            return false;
        }
        // The frame's tail is stale: drop it and capture again from the start.
        xnLogWarning(kSensorCtrlMask, "Failed to BulkRead: Short transfer, frame dropped: transSize=[%d]",
                     static_cast<int>(size));
        // With this flag set, FollowMonitorFlag chooses the full reset even in HBUSB30 mode, where
        // it would otherwise go straight on reading.
        m_firstFrame = true;
        m_state = kFrameRead;
        return true;
    }
    const std::uint32_t index = m_frameCounter;
    frame->frameIndex = static_cast<int>(index);
    // Index 0x7FFFFFFF is followed by 0.
    m_frameCounter = index + 1 == kFrameCounterEnd ? 0 : index + 1;
    OniFrame* replaced = nullptr;
    {
        const std::lock_guard hold(m_frameLock);
        replaced = m_latestFrame;
        m_latestFrame = frame;
    }
    if (replaced != nullptr) KeepAsSpare(services, replaced);
    // Set after the slot is filled, so that a woken waiter can find the frame there.
    event.set();
    m_state = kFrameRead;
    m_firstFrame = false;
    return true;
}

std::uint32_t CGrabberLoopThread::FollowMonitorFlag(std::uint32_t previous)
{
    const std::uint32_t running = m_board->GetMonitorEnable() == 1 ? 1 : 0;
    if (running == 1 && previous == 0) {
        xnLogInfo(kSensorCtrlMask, "Grabber thread: Restart");
        // After its first frame, HBUSB30 mode reads on without a new capture command; KITE mode
        // goes through reset, capture and size query for each frame.
        m_state = m_hbusb30 && !m_firstFrame ? kReading : kReset;
        m_dialog->SetCapturing(1);
    } else if (running == 1) {
        m_state = m_hbusb30 && !m_firstFrame ? kReading : kReset;
    } else if (previous == 1) {
        xnLogInfo(kSensorCtrlMask, "Grabber thread: Pause");
        // The pause goes ahead whatever these two commands return.
        if (m_hbusb30 && m_state == kFrameRead) {
            m_board->FPGACmdCaptureControl(kBulkReadStop);
            m_board->FPGACmdCaptureControl(kFpgaBufferReset);
        }
        // The next run begins with a full reset and numbers its frames from 0 again.
        m_firstFrame = true;
        m_frameCounter = 0;
        m_state = kPaused;
        m_dialog->SetCapturing(0);
    }
    return running;
}

void CGrabberLoopThread::ReleaseHeldFrames(oni::driver::StreamServices& services)
{
    OniFrame* latest = TakeLatestFrame();
    if (latest != nullptr) services.releaseFrame(latest);
    KeepAsSpare(services, nullptr);
}

void CGrabberLoopThread::Run(oni::driver::StreamServices& services, tq::win32::Event& event)
{
    xnLogInfo(kSensorCtrlMask, "Grabber thread start");
    m_firstFrame = true;
    // Taken before the loop so that a monitor already running is not treated as a restart. The
    // state is kept too: after a successful size query it is 4, and the first pass reads that
    // capture's frame.
    std::uint32_t previous = m_board->GetMonitorEnable() == 1 ? 1 : 0;
    std::uint32_t retryCount = 0;
    bool going = true;
    while (going) {
        // The flag is followed only between frames, so a pause never cuts into a capture sequence.
        if (m_state == kFrameRead || m_state == kPaused) previous = FollowMonitorFlag(previous);
        switch (m_state) {
            case kPaused:
                tq::clock::sleep_for(kPausedWait);
                break;
            case kReading:
                going = ReadFrame(services, event);
                tq::clock::sleep_for(kAfterFrameWait);
                break;
            case kFrameRead:
                // The run flag stays off without a pause: wait rather than spin.
                tq::clock::sleep_for(kIdleWait);
                break;
            default: {
                std::uint32_t width = 0, height = 0, size = 0;
                // The local sizes are dropped, as the step records them in members; the retry
                // count must live on across passes.
                going = StepCaptureSequence(&width, &height, &size, &retryCount, false);
                break;
            }
        }
        going = going && m_running;
    }
    ReleaseHeldFrames(services);
    xnLogInfo(kSensorCtrlMask, "Grabber thread end");
    m_running = false;
}
