// The geometry probe: one short capture that fixes the source size, the
// output size, the crop and the bit depth for the captures that follow.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "devpipe/devpipe_frame.h"
#include "grab/CGrab.h"
#include "tq/win32/debug_output.h"

// Start, wait, measure, stop and free have to run in this order: the geometry is read from a
// buffer the capture filled, and that buffer may go only after the library has stopped. When the
// wait or the measuring fails, the capture is still running with its buffers posted; FlushFrames
// ends both.
bool CGrab::DoBeforeMonitor(int timeoutSeconds, bool ownBuffersOnly, int mode, oni::driver::StreamServices* services)
{
    ResetFrameReady();
    if (!StartMonitor(ownBuffersOnly, mode, services)) return false;
    if (!ownBuffersOnly) return true;
    if (!WaitForFirstFrame(timeoutSeconds) || !MeasureGeometry()) {
        Log(XN_LOG_ERROR, "DoBeforeMonitor() timeout occured: %d[ms]", timeoutSeconds * 1000);
        return false;
    }
    // From here on OnFrame compares arriving headers with the size of the last accepted frame,
    // which first exists now.
    m_checkDisabled = false;
    m_frameEvent.reset();
    if (!DoAfterMonitor()) {
        Log(XN_LOG_ERROR, "Failed to DoAfterMonitor");
        return false;
    }
    {
        std::lock_guard lock(m_lock);
        m_frameQueue.clear();
    }
    FreeBuffers();
    return true;
}

bool CGrab::WaitForFirstFrame(int timeoutSeconds)
{
    // The frame comes from the board: a faster clock does not hasten it.
    const auto deadline = tq::clock::now() + tq::clock::at_least_real(std::chrono::seconds(std::max(timeoutSeconds, 0)));
    for (;;) {
        if (!m_frameEvent.wait_for(deadline - tq::clock::now())) return false;
        // OnFrame sets the flag and the event under this same lock, so the reset below cannot wipe
        // out the wake-up of a frame that arrives between the test and the reset.
        std::lock_guard lock(m_lock);
        if (m_frameReady) return true;
        // Woken without a frame: wait on for the rest of the time.
        m_frameEvent.reset();
    }
}

bool CGrab::MeasureGeometry()
{
    std::lock_guard lock(m_lock);
    if (m_current.data == nullptr) return false;
    m_srcWidth = m_newestWidth;
    m_srcHeight = m_newestHeight;
    m_outWidth = m_setting.width;
    m_outHeight = m_setting.height;
    devpipe_frame_header header;
    std::memcpy(&header, m_current.data, sizeof(header));
    // The header may announce more pixels than arrived, so the channel check sees no more words
    // than were received and fit in the buffer.
    const std::int64_t pixels = std::min<std::int64_t>(std::int64_t{header.width} * header.height, ReceivedPixels());
    int sortedWidth = 0;
    int sortedHeight = 0;
    const bool sortable = CheckSortableLineHeader(
        pixels,
        reinterpret_cast<const std::uint16_t*>(static_cast<const std::uint8_t*>(m_current.data) + sizeof(header)),
        sortedWidth, sortedHeight);
    // With autoSize the frame decides the output size: the sorted size when channels were found,
    // else the source size. Otherwise the configured size stands, whatever the board sends.
    if (m_setting.autoSize != 0) {
        m_outWidth = sortable ? sortedWidth : m_srcWidth;
        m_outHeight = sortable ? sortedHeight : m_srcHeight;
    }

    // Offsets stay within the source; a negative one counts as 0.
    m_offsetX = std::clamp(m_setting.offsetX, 0, m_srcWidth);
    m_offsetY = std::clamp(m_setting.offsetY, 0, m_srcHeight);
    m_bitDepth = m_setting.bitDepth == -1 ? 16 : m_setting.bitDepth;
    if (m_setting.autoSize != 0) {
        m_outWidth = std::max(m_outWidth - m_offsetX, 16);
        m_outHeight = std::max(m_outHeight - m_offsetY, 16);
    }
    // The copy size is what the source still has beyond the offset. A source 1920 wide with offset
    // 1600 and a configured width of 640 gives 320 copied columns, and CopyPixels zeroes the other
    // 320. An offset equal to the source width gives 0 columns.
    m_copyWidth = std::min(m_srcWidth - m_offsetX, m_outWidth);
    m_copyHeight = std::min(m_srcHeight - m_offsetY, m_outHeight);
    return true;
}

bool CGrab::CheckSortableLineHeader(std::int64_t count, const std::uint16_t* pixels, int& width, int& height)
{
    if (!m_sortEnabled) {
        // With no channels recorded SortLines refuses, which leaves CopyPixels to its plain crop.
        m_lineHeader.Reset();
        return false;
    }
    const int headerSize = m_headerKind == 1 ? 16 : 32;
    const int alignment = m_headerKind == 1 ? 128 : 256;
    const int channels = m_lineHeader.CheckChannelRange(CLineHeaderSortData::kMaxChannels, m_stripLineHeader,
                                                        m_stripPacketFraming, headerSize, alignment, count, pixels);
    if (channels < 1) return false;
    width = m_lineHeader.SortData().widestEven;
    height = channels * m_lineHeader.SortData().tallestEven;
    char text[256];
    std::snprintf(text, sizeof(text), "%s : image size, src=%d, sorted=%d [%d * %d].\n",
                  "CGrab::CheckSortableLineHeader", static_cast<int>(count), width * height, width, height);
    tq::win32::OutputDebugStringA(text);
    return true;
}
