/*
 * Takes a board from reset to a known frame geometry, one step per call. A caller passes the start
 * flag once, then steps on until the state is 4 or a step returns false; the grabber thread uses
 * the same steps between frames, without the flag. A failed size query leads back to the capture
 * command, and the caller's retry count bounds that loop. The geometry is stored in members, from
 * which ReadFrame later takes its byte count.
 */
#include <chrono>

#include "CaptureCodes.h"
#include "kite1usb/BoardModuleIF.h"
#include "kite1usb/DialogInput.h"
#include "kite1usb/GrabberLoopThread.h"
#include "kite1usb/USBModuleIF.h"
#include "oniutil/log.h"
#include "tq/clock.h"

namespace {

// Inclusive limit for either side: 49152 passes, 49153 is refused.
constexpr std::uint32_t kMaxImageSide = 49152;
// Compared before the count is raised, so counts 0 to 11 give twelve queries: the first and eleven
// retries.
constexpr std::uint32_t kLastSizeRetry = 11;
constexpr auto kCommandSettle = std::chrono::milliseconds(10);
constexpr auto kSizeRetryWait = std::chrono::milliseconds(100);

// Bytes a frame of this geometry may carry: two per pixel up to 16 bits,
// four above. In 64 bits, as 49152 x 49152 x 4 does not fit 32.
std::uint64_t FrameSizeLimit(std::uint32_t width, std::uint32_t height, std::uint32_t bitWidth)
{
    // Widening the first factor makes the whole product 64-bit. 640 x 480 gives 614400 at 10 bits
    // and 1228800 at 24 bits.
    return std::uint64_t{width} * height * (bitWidth <= 16 ? 2 : 4);
}

}  // namespace

// Returns false so that a caller can log, set state 5 and leave in one return statement.
bool CGrabberLoopThread::Fail(const char* message)
{
    xnLogError(kSensorCtrlMask, "%s", message);
    m_state = kFailed;
    return false;
}

bool CGrabberLoopThread::SendCapture(std::uint8_t code, const char* failure)
{
    return m_board->FPGACmdCaptureControl(code) || Fail(failure);
}

bool CGrabberLoopThread::StepCaptureSequence(std::uint32_t* width, std::uint32_t* height, std::uint32_t* size,
                                             std::uint32_t* retryCount, bool start)
{
    // The mode is chosen only here. Steps without the start flag, such as the grabber thread's
    // restarts, keep the mode of the last start.
    if (start) {
        m_state = kReset;
        const std::uint32_t mode = m_dialog->GetMonitorMode();
        // Modes 1 and 2 force the choice; with any other value the board itself decides.
        m_hbusb30 = mode == 1 ? false : mode == 2 ? true : m_board->IsUsb3Board();
        xnLogVerbose(kSensorCtrlMask, m_hbusb30 ? "Monitor Start: HBUSB30 mode" : "Monitor Start: KITE mode");
    }
    switch (m_state) {
        case kReset:
            if (m_hbusb30) {
                if (!SendCapture(kBulkReadStop, "Failed to FPGA command(Bulk read stop): HW access error")) return false;
                if (!SendCapture(kFpgaBufferReset, "Failed to FPGA command(FPGA buffer reset): HW access error")) {
                    return false;
                }
            }
            if (!m_board->ResetFIFO()) return Fail("Failed to FPGA command(ResetFIFO): HW access error");
            tq::clock::sleep_for(kCommandSettle);
            m_state = kStartCapture;
            return true;
        case kStartCapture:
            if (!SendCapture(m_hbusb30 ? kStartHbusb30Capture : kStartKiteCapture,
                             "Failed to FPGA command(StartCapture): HW access error")) {
                return false;
            }
            tq::clock::sleep_for(kCommandSettle);
            m_state = kQuerySize;
            return true;
        case kQuerySize: {
            std::uint32_t w = 0, h = 0, bytes = 0;
            if (GetGrabSize(&w, &h, &bytes)) {
                // Recorded before state 4 is set, because whoever sees that state goes on to read
                // these members.
                m_width = w;
                m_height = h;
                m_frameDataSize = bytes;
                *width = w;
                *height = h;
                *size = bytes;
                // Clearing the count with the success gives the next sequence its full twelve
                // queries again.
                m_state = kReading;
                *retryCount = 0;
                return true;
            }
            if (*retryCount < kLastSizeRetry) {
                xnLogWarning(kSensorCtrlMask, "Failed to GetGrabSize. Retry(from capture): RetryCount=%d",
                             static_cast<int>(*retryCount));
                tq::clock::sleep_for(kSizeRetryWait);
                ++*retryCount;
                // Back to the capture command, not to the reset: a retry sends a new capture
                // without another FIFO reset.
                m_state = kStartCapture;
                return true;
            }
            xnLogError(kSensorCtrlMask, "GetGrabSize retry out: RetryCount=%d", static_cast<int>(*retryCount));
            m_state = kFailed;
            return false;
        }
        // The remaining states have no step here: the call returns true and changes nothing, so a
        // loop must watch the state, not just the result.
        default:
            return true;
    }
}

bool CGrabberLoopThread::GetGrabSize(std::uint32_t* width, std::uint32_t* height, std::uint32_t* size)
{
    *width = 0;
    *height = 0;
    *size = 0;
    try {
        if (!m_board->FPGACmdGetImageSize(width, height)) {
            xnLogError(kSensorCtrlMask, "Failed to FPGACmdGetImageSize: WIDTH[%d] HEIGHT[%d]", static_cast<int>(*width),
                       static_cast<int>(*height));
            return false;
        }
        if (*width == 0 || *height == 0 || *width > kMaxImageSide || *height > kMaxImageSide) {
            xnLogError(kSensorCtrlMask, "HW access error. (Image size is invalid): WIDTH[%d] HEIGHT[%d]",
                       static_cast<int>(*width), static_cast<int>(*height));
            return false;
        }
        // The signed cast lets one test refuse both 0 and sizes from 0x80000000 up, which turn
        // negative.
        const auto bytes = static_cast<std::int32_t>(m_board->FPGACmdGetDataSize());
        if (bytes < 1) {
            xnLogError(kSensorCtrlMask, "Failed to FPGACmdGetDataSize: bulkTransSize=[%d]", bytes);
            return false;
        }
        *size = static_cast<std::uint32_t>(bytes);
    } catch (EUSBModuleException) {
        // A query the transport gave up on is a failed query, never a
        // success with the sizes read so far.
        xnLogError(kSensorCtrlMask, "Failed to GetGrabSize: USB transfer error");
        return false;
    }
    // Only an upper bound: a smaller size passes. On this failure the three outputs keep the
    // values read, so callers must go by the result.
    if (*size > FrameSizeLimit(*width, *height, m_bitWidth)) {
        xnLogError(kSensorCtrlMask, "ImageSize is no match WIDTH[%d] HEIGHT[%d] SIZE[%d]", static_cast<int>(*width),
                   static_cast<int>(*height), static_cast<int>(*size));
        return false;
    }
    return true;
}
