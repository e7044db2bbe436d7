// Starting and stopping the client library's capture, and its frame callback.

#include <cstring>
#include <new>

#include "binding/DllApi.h"
#include "board/CDLLCALL.h"
#include "devpipe/devpipe_frame.h"
#include "grab/CGrab.h"

namespace {

struct FrameHeader
{
    std::uint32_t signature;
    int width;
    int height;
};

FrameHeader HeaderOf(const void* buffer)
{
    devpipe_frame_header header;
    std::memcpy(&header, buffer, sizeof(header));
    std::uint32_t signature;
    std::memcpy(&signature, header.signature, sizeof(signature));
    return {signature, header.width, header.height};
}

std::uint32_t Signature(const char* text)
{
    std::uint32_t value;
    std::memcpy(&value, text, sizeof(value));
    return value;
}

}  // namespace

bool CGrab::StartMonitor(bool ownBuffersOnly, int mode, oni::driver::StreamServices* services)
{
    if (m_capturing) {
        Log(XN_LOG_INFO, "Already capture started.");
        return true;
    }
    DllApi* api = Api();
    const std::uint32_t index = m_board.DeviceIndex();
    std::uint64_t bufferSize = 0;
    {
        // No other user may open the board between the probe of its frame
        // size, which needs it closed, and the open for that size.
        std::lock_guard boardLock(m_board.BoardLock());
        if (m_board.OpenState() == 1) m_board.Close();
        std::int32_t size[2] = {0, 0};
        std::uint32_t rc = DllApi::Call(api, &DllApi::mdevpipe_get_video_property, index, size, 0);
        // A board that reports no pixels has no frame to size buffers for.
        if (rc == 0 && (size[0] < 1 || size[1] < 1)) rc = DEVPIPE_ERROR_INVALID_DATA;
        if (rc != 0) {
            Log(XN_LOG_ERROR, "Failed to UsbGetVideoProperty: ret=%d", static_cast<int>(rc));
            return false;
        }
        if (m_board.Open(true, std::uint64_t(size[0]) * std::uint64_t(size[1]), m_setting.transferLength,
                         m_setting.pendingReads) != 0) {
            m_board.LogClientMessage("[ERR] USB Open Err");
            return false;
        }
        if (api != nullptr && api->mdevpipe_get_frame_buffer_size != nullptr)
            bufferSize = api->mdevpipe_get_frame_buffer_size(index);
    }
    m_frameBufferSize = bufferSize;
    if (bufferSize < devpipe_frame_length(0)) {
        Log(XN_LOG_ERROR, "Frame buffer size %llu is below a frame's header and footer",
            static_cast<unsigned long long>(bufferSize));
        return false;
    }

    const bool openNiFrames = !ownBuffersOnly && mode == kModeRaw;
    if (openNiFrames && services == nullptr) {
        Log(XN_LOG_ERROR, "Failed to get frame buffer.");
        return false;
    }
    if (!(openNiFrames ? PostOpenNiFrames(*services, bufferSize) : PostOwnBuffers(bufferSize))) return false;

    const std::uint32_t rc = DllApi::Call(api, &DllApi::mdevpipe_start_capture, index, &CGrab::FrameCallback, this);
    if (rc != 0) {
        m_board.LogClientMessage("[ERR] USB Put Start Err");
        return false;
    }
    m_lastHeaderNumber = ~std::uint64_t{0};
    m_frameNumberOffset = 0;
    m_offsetKnown = false;
    m_capturing = true;
    m_board.LogClientMessage("[INFO] Capture Start");
    return true;
}

bool CGrab::PostOwnBuffers(std::uint64_t bufferSize)
{
    const std::int64_t count = m_setting.bufferCount;
    std::unique_ptr<std::uint8_t[]> block;
    if (count >= 0 && bufferSize <= UINT64_MAX / std::uint64_t(count + 1)) {
        block.reset(new (std::nothrow) std::uint8_t[bufferSize * std::uint64_t(count + 1)]);
    }
    if (!block) {
        Log(XN_LOG_ERROR, "Failed to allocate %lld frame buffers of %llu bytes", static_cast<long long>(count + 1),
            static_cast<unsigned long long>(bufferSize));
        return false;
    }
    std::uint8_t* buffers = block.get();
    {
        std::lock_guard lock(m_lock);
        m_ownBuffers = std::move(block);
        SetUnfilledCurrent(buffers + bufferSize * std::uint64_t(count));
    }
    for (std::int64_t i = 0; i < count; ++i) {
        if (!PostBack(buffers + bufferSize * std::uint64_t(i))) {
            m_board.LogClientMessage("[ERR] USB Put Frame Err");
            return false;
        }
    }
    return true;
}

bool CGrab::PostOpenNiFrames(oni::driver::StreamServices& services, std::uint64_t bufferSize)
{
    // A frame must hold the library's whole buffer: header, pixels, footer,
    // trailer and the escape bytes.
    const auto acquire = [&]() -> OniFrame* {
        OniFrame* frame = services.acquireFrame();
        if (frame != nullptr && frame->data != nullptr && frame->dataSize >= 0 &&
            std::uint64_t(frame->dataSize) >= bufferSize) {
            return frame;
        }
        if (frame != nullptr) services.releaseFrame(frame);
        Log(XN_LOG_ERROR, "Failed to get frame buffer.");
        return nullptr;
    };
    for (std::int32_t i = 0; i < m_setting.bufferCount; ++i) {
        OniFrame* frame = acquire();
        if (frame == nullptr) break;
        {
            std::lock_guard lock(m_lock);
            m_frameQueue.push_back(frame);
        }
        if (!PostBack(frame->data)) {
            m_board.LogClientMessage("[ERR] USB Put Frame Err");
            return false;
        }
    }
    OniFrame* current = acquire();
    if (current == nullptr) return false;
    std::lock_guard lock(m_lock);
    m_frameQueue.push_back(current);
    SetUnfilledCurrent(current->data);
    return true;
}

bool CGrab::DoAfterMonitor()
{
    if (!m_capturing) {
        Log(XN_LOG_INFO, "Already capture stopped.");
        return true;
    }
    DllApi* api = Api();
    const std::uint32_t rc = DllApi::Call(api, &DllApi::mdevpipe_stop_capture, m_board.DeviceIndex());
    // An entry the library no longer has open (a board that went away)
    // captures nothing any more.
    const bool entryClosed =
        api != nullptr && api->mdevpipe_stop_capture != nullptr && rc == DEVPIPE_ERROR_DEVICE_NOT_AVAILABLE;
    if (rc == 0 || entryClosed) m_capturing = false;
    if (rc != 0) {
        m_board.LogClientMessage("[ERR] USB Stop Err");
        if (m_capturing) CloseAfterFailedStop();
        return false;
    }
    m_board.LogClientMessage("[INFO] Capture Stop");
    return true;
}

void CGrab::CloseAfterFailedStop()
{
    // The library's capture has ended, but the board was not told to stop
    // and the driver still fills the posted buffers. Closing the entry stops
    // the driver's reading and gives the buffers back, so they may be freed
    // and the next start opens the board afresh.
    m_board.Close();
    m_capturing = false;
    Log(XN_LOG_ERROR, "Capture stopped by closing the board after its stop failed");
}

bool CGrab::FlushFrames(oni::driver::StreamServices* services)
{
    const bool stopped = DoAfterMonitor();
    // While the capture may still run, the library may still fill the
    // buffers: they are kept.
    if (m_capturing) return false;
    std::vector<OniFrame*> frames;
    {
        std::lock_guard lock(m_lock);
        frames.swap(m_frameQueue);
    }
    if (services != nullptr) {
        for (OniFrame* frame : frames) services->releaseFrame(frame);
    }
    FreeBuffers();
    return stopped;
}

void CGrab::SetUnfilledCurrent(void* buffer)
{
    // No frame of an earlier capture may be taken for this buffer's.
    m_current = Buffer{buffer, 0};
    m_frameReady = false;
    m_frameEvent.reset();
}

void CGrab::FrameCallback(std::uint32_t result, void* grab)
{
    static_cast<CGrab*>(grab)->OnFrame(result);
}

bool CGrab::PostBack(void* buffer) const
{
    DllApi* api = Api();
    return api != nullptr && api->mdevpipe_put_frame_buffer != nullptr &&
           api->mdevpipe_put_frame_buffer(m_board.DeviceIndex(), buffer) == 0;
}

void CGrab::PostBackAll(std::vector<Buffer>& buffers) const
{
    for (const Buffer& buffer : buffers) PostBack(buffer.data);
    buffers.clear();
}

void CGrab::OnFrame(std::uint32_t result)
{
    if (result != 0) return;
    DllApi* api = Api();
    if (api == nullptr || api->mdevpipe_get_frame_data == nullptr) return;
    const std::uint32_t index = m_board.DeviceIndex();
    if (!m_capturing) {
        void* buffer = nullptr;
        if (api->mdevpipe_get_frame_data(index, &buffer, nullptr) == 0 && buffer != nullptr) PostBack(buffer);
        return;
    }

    m_received.clear();
    for (;;) {
        Buffer buffer;
        const std::uint32_t rc = api->mdevpipe_get_frame_data(index, &buffer.data, &buffer.pixels);
        if (rc == DEVPIPE_ERROR_NOT_READY) break;
        if (rc != 0) {
            PostBackAll(m_received);
            return;
        }
        if (buffer.data != nullptr) m_received.push_back(buffer);
    }
    if (m_received.empty()) return;

    // Only this thread writes the newest size.
    if (!m_checkDisabled) {
        for (const Buffer& buffer : m_received) {
            const FrameHeader header = HeaderOf(buffer.data);
            if (header.signature != Signature(DEVPIPE_HEADER_SIGNATURE) && header.width != m_newestWidth &&
                header.height != m_newestHeight) {
                PostBackAll(m_received);
                return;
            }
        }
    }
    const int collected = static_cast<int>(m_received.size());
    const Buffer newest = m_received.back();
    m_received.pop_back();
    const FrameHeader header = HeaderOf(newest.data);
    {
        std::lock_guard lock(m_lock);
        m_newestWidth = header.width;
        m_newestHeight = header.height;
        if (m_current.data != nullptr) {
            m_received.push_back(m_current);
            m_current = newest;
            m_frameReady = true;
            m_frameEvent.set();
        } else {
            // Nothing to swap with: the frame goes back to the library, and
            // a wake-up left from an earlier frame goes with it, so that the
            // receiver waits for the next frame instead of failing at once.
            m_frameReady = false;
            m_frameEvent.reset();
            m_received.push_back(newest);
        }
    }
    if (collected > 1) Log(XN_LOG_WARNING, "Got %d frames by callback. (Dropped %d frame)", collected, collected - 1);
    PostBackAll(m_received);
}
