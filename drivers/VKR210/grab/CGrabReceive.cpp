// Delivering the newest frame to the stream's capture thread.

#include <algorithm>
#include <chrono>
#include <cstring>
#include <optional>

#include "board/CDLLCALL.h"
#include "devpipe/devpipe_frame.h"
#include "grab/CGrab.h"
#include "grab/MaskedCopy.h"

namespace {

// Copies the bytes because an offset need not be aligned for a 32-bit read. Nothing is checked
// here: the caller keeps offset + 4 within the buffer.
std::uint32_t U32At(const void* buffer, std::uint64_t offset)
{
    std::uint32_t value;
    std::memcpy(&value, static_cast<const std::uint8_t*>(buffer) + offset, sizeof(value));
    return value;
}

const std::uint16_t* PixelsOf(const void* buffer)
{
    return reinterpret_cast<const std::uint16_t*>(static_cast<const std::uint8_t*>(buffer) +
                                                  sizeof(devpipe_frame_header));
}

}  // namespace

// When no frame came, `info` and `boardFrameNumber` stay as they were. Once a frame is taken both
// are filled, even if the delivery then fails, for example because the destination is too small.
bool CGrab::ReceiveFrame(void* destination, std::size_t destinationBytes, FrameInfo& info, int timeoutSeconds,
                         std::uint32_t& boardFrameNumber, int mode, OniFrame*& frameSlot)
{
    if (!m_capturing) {
        Log(XN_LOG_ERROR, "Not capture started.");
        return false;
    }
    // The frame comes from the board: a faster clock does not hasten it.
    const bool woken = timeoutSeconds > 0 &&
                       m_frameEvent.wait_for(tq::clock::at_least_real(std::chrono::seconds(timeoutSeconds)));
    std::optional<std::uint32_t> lineNumber;
    bool delivered = false;
    {
        std::lock_guard lock(m_lock);
        // Being woken is not enough: WakeReceiver sets the event without a frame, so the flag
        // decides.
        if (!woken || !m_frameReady) {
            Log(XN_LOG_WARNING, "Failed to recieve frame data.");
            return false;
        }
        // Every way out from here takes the frame: the next call waits for a newer one.
        m_frameReady = false;
        m_frameEvent.reset();
        if (m_current.data == nullptr) return false;

        // All numbers are read from the current buffer before the delivery, since SwapRawFrame
        // puts an unfilled buffer in its place.
        FillFrameInfo(info);
        const std::int64_t pixels = ReceivedPixels();
        if (m_board.IsGarnet()) {
            lineNumber = LineFrameNumber(pixels);
        } else {
            info.boardFrameNumber = TrailerFrameNumber();
        }
        // The copy runs under the lock, so the callback cannot post this buffer back to the
        // library, to be filled again, while it is being read.
        delivered = mode == kModeRaw ? SwapRawFrame(frameSlot) : CopyInto(destination, destinationBytes, pixels);
    }
    // The board's registers are read without the hand-over lock, which the
    // callback takes under the client library's own lock.
    if (m_board.IsGarnet()) info.boardFrameNumber = GarnetFrameNumber(lineNumber);
    boardFrameNumber = info.boardFrameNumber;
    return delivered;
}

bool CGrab::CopyInto(void* destination, std::size_t destinationBytes, std::int64_t pixels)
{
    // Negative sizes count as 0 instead of turning into huge unsigned ones. An output of 1920x1080
    // needs 4147200 bytes.
    const std::uint64_t outPixels = std::uint64_t(std::max(m_outWidth, 0)) * std::uint64_t(std::max(m_outHeight, 0));
    if (destination == nullptr || destinationBytes < outPixels * sizeof(std::uint16_t)) {
        Log(XN_LOG_ERROR, "Frame buffer of %zu bytes cannot hold %dx%d pixels", destinationBytes, m_outWidth,
            m_outHeight);
        return false;
    }
    CopyPixels(static_cast<std::uint16_t*>(destination), pixels);
    return true;
}

// The library's count is limited to the words that fit between header and footer: a count of 1200
// in a buffer with room for 1000 gives 1000. A buffer not filled yet has a count of 0. The size
// test keeps the unsigned subtraction from wrapping.
std::int64_t CGrab::ReceivedPixels() const
{
    const std::uint64_t bufferSize = m_frameBufferSize;
    const std::uint64_t capacity =
        bufferSize >= devpipe_frame_length(0) ? (bufferSize - devpipe_frame_length(0)) / 2 : 0;
    return static_cast<std::int64_t>(std::min(m_current.pixels, capacity));
}

void CGrab::FillFrameInfo(FrameInfo& info) const
{
    const std::uint64_t bufferSize = m_frameBufferSize;
    info.signature = U32At(m_current.data, 0);
    info.size = U32At(m_current.data, 4);
    info.frameNumber = U32At(m_current.data, 8);
    // These words are counted back from the end of the buffer, not of the frame, at size - 16, -
    // 12, - 8 and - 4. A buffer below 16 bytes would make the unsigned offset wrap.
    for (int i = 0; i < 4; ++i) info.lastWords[i] = U32At(m_current.data, bufferSize - 16 + 4 * std::uint64_t(i));
}

std::uint32_t CGrab::TrailerFrameNumber() const
{
    // The trailer's first word follows the footer of the frame the header
    // describes, wherever the buffer ends.
    devpipe_frame_header header;
    std::memcpy(&header, m_current.data, sizeof(header));
    const std::uint64_t at = devpipe_footer_offset(std::uint64_t{header.width} * header.height) + 8;
    // A frame that reaches to the end of the buffer leaves no room for the word, and reading it
    // would run past the buffer.
    if (at + 4 > m_frameBufferSize) return kUnknownFrameNumber;
    const std::uint32_t counter = U32At(m_current.data, at);
    // The top bit is flipped, so 0x80000005 gives 5.
    return counter == 0xDEADBEEF ? kUnknownFrameNumber : counter ^ 0x80000000u;
}

std::optional<std::uint32_t> CGrab::LineFrameNumber(std::int64_t pixels)
{
    std::uint32_t number = 0;
    // Only the first source row is searched, or less when fewer words came, and the line's payload
    // has to fit in it too. The search changes the patterns inside m_lineHeader, which is why it
    // needs the lock.
    if (!ParseFrameHeader(m_lineHeader, std::min<std::int64_t>(m_srcWidth, pixels), PixelsOf(m_current.data), number)) {
        return std::nullopt;
    }
    return number;
}

// Gives the unknown number until the offset has been learned, which then holds until the next
// StartMonitor. A failed register read is tried again at the next repeated number. The last number
// starts as 64 one bits, which no 32-bit number equals, so a first frame is never taken for a
// repeat.
std::uint32_t CGrab::GarnetFrameNumber(std::optional<std::uint32_t> lineNumber)
{
    if (!lineNumber) return kUnknownFrameNumber;
    // The same line number twice: the board plays a recorded frame back, and
    // tells its own number of it.
    if (!m_offsetKnown && *lineNumber == m_lastHeaderNumber) {
        const std::uint32_t slave = m_config.BoardSlave();
        std::uint8_t control = 0;
        std::uint8_t offset[2] = {};
        if (m_board.I2cRead(slave, kFrameNumberControlRegister, &control, 1, kBoardReadTimeoutMs) == 0 &&
            (control & kFrameNumberOffsetValid) != 0 &&
            m_board.I2cRead(slave, kFrameNumberOffsetRegister, offset, 2, kBoardReadTimeoutMs) == 0) {
            // The offset bytes come low byte first. With line number 1000 and bytes 0x2C, 0x01 the
            // board's number is 300 and the stored offset 700, so line number 1001 later gives
            // 301. Unsigned arithmetic keeps this right when the line number wraps.
            m_frameNumberOffset = *lineNumber - (std::uint32_t{offset[0]} | std::uint32_t{offset[1]} << 8);
            m_offsetKnown = true;
        }
    }
    m_lastHeaderNumber = *lineNumber;
    return m_offsetKnown ? *lineNumber - m_frameNumberOffset : kUnknownFrameNumber;
}

bool CGrab::SwapRawFrame(OniFrame*& frameSlot)
{
    OniFrame* fresh = frameSlot;
    // The library knows only data pointers, so the frame is found by the one it shares with the
    // current buffer.
    const auto filled = std::find_if(m_frameQueue.begin(), m_frameQueue.end(),
                                     [&](const OniFrame* frame) { return frame->data == m_current.data; });
    if (fresh == nullptr || fresh->data == nullptr || fresh->dataSize < 0 ||
        std::uint64_t(fresh->dataSize) < m_frameBufferSize) {
        Log(XN_LOG_ERROR, "Failed to get frame buffer.");
        return false;
    }
    if (filled == m_frameQueue.end()) {
        // The current buffer stays; the next callback posts it back to the library.
        Log(XN_LOG_ERROR, "Failed to search frame buffer");
        return false;
    }
    // Ownership changes hands here: the filled frame goes to the caller, and the fresh one joins
    // the queue, from which a later swap or FlushFrames hands it out. The queue keeps its length.
    frameSlot = *filled;
    m_frameQueue.erase(filled);
    m_frameQueue.push_back(fresh);
    // The fresh frame's buffer goes to the library with the next callback.
    m_current = Buffer{fresh->data, 0};
    return true;
}

void CGrab::CopyPixels(std::uint16_t* destination, std::int64_t pixels)
{
    const std::uint16_t mask = BitDepthMask(m_bitDepth);
    const std::uint16_t* source = PixelsOf(m_current.data);
    // SortLines may fail after writing some channels. That does no harm, as the plain crop below
    // writes every word of the output again.
    if (ChannelCount() > 0 && m_lineHeader.SortLines(m_stripLineHeader, m_stripPacketFraming, pixels, source, m_offsetX,
                                                     m_offsetY, mask, m_outWidth, m_outHeight, destination)) {
        return;
    }
    const std::int64_t outWidth = std::max(m_outWidth, 0);
    const std::int64_t outHeight = std::max(m_outHeight, 0);
    // Rows the board did not send, or the buffer does not hold, stay zero.
    const std::int64_t sourceRows =
        m_srcWidth > 0 ? std::min<std::int64_t>(m_srcHeight, pixels / m_srcWidth) : std::int64_t{0};
    // With 960000 pixels of a source 1920 wide, 500 rows are complete; an offset of 100 leaves 400
    // to copy. An offset beyond the received rows gives a negative count, which becomes 0 and an
    // all-zero picture.
    const std::int64_t rows =
        std::clamp<std::int64_t>(std::min<std::int64_t>(m_copyHeight, sourceRows - m_offsetY), 0, outHeight);
    const std::int64_t columns = std::clamp<std::int64_t>(m_copyWidth, 0, outWidth);
    for (std::int64_t row = 0; row < rows; ++row) {
        std::uint16_t* out = destination + row * outWidth;
        if (columns > 0) CopyMaskedPixels(out, source + (m_offsetY + row) * m_srcWidth + m_offsetX, columns, mask);
        std::fill(out + columns, out + outWidth, std::uint16_t{0});
    }
    std::fill(destination + rows * outWidth, destination + outHeight * outWidth, std::uint16_t{0});
}
