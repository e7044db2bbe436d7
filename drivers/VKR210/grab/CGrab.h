#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "config/VkrBoardConfig.h"
#include "grab/CLineHeader.h"
#include "grab/FrameInfo.h"
#include "grab/GrabSetting.h"
#include "oni_driver_api.h"
#include "oniutil/log.h"
#include "tq/win32/event.h"

class CDLLCALL;
class DllApi;

// Moves frames from the client library to the stream: starts and stops the
// library's capture with a set of frame buffers, keeps only the newest
// completed frame (re-posting older ones as dropped), measures the frame
// geometry once before streaming (the probe), and hands each frame to the
// stream's capture thread, copied, cropped and line-sorted into the caller's
// buffer, or in the raw mode as the OpenNI2 frame the board filled itself.
//
// Threads: FrameCallback runs on the client library's callback thread,
// ReceiveFrame on the stream's capture thread, everything else on the
// caller's thread while no capture thread runs. The newest buffer, its size
// and the ready flag change hands under one lock; every buffer the callback
// collects either becomes the current buffer or goes back to the library.
class CGrab
{
public:
    // Receive frame modes.
    static constexpr int kModeSorted = 0;          // line-sorted, packet framing kept
    static constexpr int kModeCropped = 1;         // cropped copy
    static constexpr int kModeRaw = 2;             // the client library's buffer in an OpenNI2 frame
    static constexpr int kModeSortedUnframed = 3;  // line-sorted without packet framing
    static constexpr std::uint32_t kUnknownFrameNumber = 0xFFFFFFFF;
    // Garnet frame numbering: board registers of the offset between the
    // line headers' numbers and the board's.
    static constexpr std::uint32_t kFrameNumberControlRegister = 0x41010;
    static constexpr std::uint8_t kFrameNumberOffsetValid = 0x40;
    static constexpr std::uint32_t kFrameNumberOffsetRegister = 0x41012;
    static constexpr std::uint32_t kBoardReadTimeoutMs = 1000;

    CGrab(CDLLCALL& board, const VkrBoardConfig& config);
    ~CGrab();
    CGrab(const CGrab&) = delete;
    CGrab& operator=(const CGrab&) = delete;

    // Takes the names (each only when shorter than 64 characters) and the
    // fields from offsetX to pendingReads.
    void SetGrabSetting(const GrabSetting& setting);
    const GrabSetting& GetGrabSetting() const { return m_setting; }

    // Set by the stream from the receive frame mode before a probe.
    void SetSortSwitches(bool sortEnabled, bool stripLineHeader, bool stripPacketFraming);
    // 0: channels at multiples of 256 words, 1: of 128 (from the icf file).
    void SetHeaderKind(std::uint32_t headerKind) { m_headerKind = headerKind; }

    // The geometry probe: one start, the first frame's size, stop. With
    // `ownBuffersOnly` clear it only starts (no probe).
    bool DoBeforeMonitor(int timeoutSeconds, bool ownBuffersOnly, int mode, oni::driver::StreamServices* services);
    // Re-opens the board for its frame size and starts the capture with
    // own buffers, or in mode 2 (unless `ownBuffersOnly`) with OpenNI2
    // frames of `services`.
    bool StartMonitor(bool ownBuffersOnly, int mode, oni::driver::StreamServices* services);
    bool DoAfterMonitor();
    // Stops, gives every queued OpenNI2 frame back to `services` (when
    // given) and frees the own buffers.
    bool FlushFrames(oni::driver::StreamServices* services);

    // Waits for the newest frame and delivers it. Modes 0, 1 and 3 write
    // outWidth x outHeight pixels into `destination` (refused when
    // `destinationBytes` is smaller). Mode 2 swaps the caller's fresh frame
    // in `frameSlot` for the filled one; on failure `frameSlot` still holds
    // the caller's frame. `timeoutSeconds` <= 0 fails at once.
    bool ReceiveFrame(void* destination, std::size_t destinationBytes, FrameInfo& info, int timeoutSeconds,
                      std::uint32_t& boardFrameNumber, int mode, OniFrame*& frameSlot);

    // With sorting on, the channel check on a frame's pixels: true with the
    // sorted size when it found channels. Without sorting the line-header
    // data is reset.
    bool CheckSortableLineHeader(std::int64_t count, const std::uint16_t* pixels, int& width, int& height);

    // The frame callback given to the client library; `grab` is this.
    static void FrameCallback(std::uint32_t result, void* grab);

    // The number of the first line header in `words`: a first line's, else a
    // following line's; false when neither fits.
    static bool ParseFrameHeader(CLineHeader& lineHeader, std::int64_t count, const std::uint16_t* words,
                                 std::uint32_t& number);

    // One message of at most 1023 characters under the grabber's mask.
    void Log(XnLogSeverity severity, const char* format, ...) const __attribute__((format(printf, 3, 4)));

    // Clears the ready flag and resets the frame event (before a start).
    void ResetFrameReady();
    // Sets the frame event without a frame, so a waiting ReceiveFrame
    // returns false at once (stop).
    void WakeReceiver();
    // Forgets the channel check, so sorting needs a new probe.
    void ResetLineHeader();

    bool IsCapturing() const { return m_capturing; }
    // The client library's frame buffer size at the last start (bytes).
    std::uint64_t GetFrameBufferSize() const { return m_frameBufferSize; }
    int SourceWidth() const { return m_srcWidth; }
    int SourceHeight() const { return m_srcHeight; }
    int OutWidth() const { return m_outWidth; }
    int OutHeight() const { return m_outHeight; }
    int CopyWidth() const { return m_copyWidth; }
    int CopyHeight() const { return m_copyHeight; }
    int OffsetX() const { return m_offsetX; }
    int OffsetY() const { return m_offsetY; }
    int BitDepth() const { return m_bitDepth; }
    int ChannelCount() const;

private:
    // The unit tests put the grabber into states only a fault would reach.
    friend class CGrabTestAccess;

    struct Buffer
    {
        void* data = nullptr;
        std::uint64_t pixels = 0;  // received 16-bit words after the header
    };

    void OnFrame(std::uint32_t result);
    // Posts a buffer back to the library; false when the library refuses it.
    bool PostBack(void* buffer) const;
    void PostBackAll(std::vector<Buffer>& buffers) const;
    void CloseAfterFailedStop();
    bool PostOwnBuffers(std::uint64_t bufferSize);
    bool PostOpenNiFrames(oni::driver::StreamServices& services, std::uint64_t bufferSize);
    bool WaitForFirstFrame(int timeoutSeconds);
    // From the current buffer; false without one.
    bool MeasureGeometry();
    void FreeBuffers();
    // Under m_lock: a buffer that holds no frame yet becomes the current one.
    void SetUnfilledCurrent(void* buffer);
    // The pixel words of the current buffer that the board sent and the buffer holds.
    std::int64_t ReceivedPixels() const;
    void FillFrameInfo(FrameInfo& info) const;
    // Under m_lock: the Cobalt board's counter, and the Garnet board's line
    // frame number; without the lock, the Garnet board's number of it.
    std::uint32_t TrailerFrameNumber() const;
    std::optional<std::uint32_t> LineFrameNumber(std::int64_t pixels);
    std::uint32_t GarnetFrameNumber(std::optional<std::uint32_t> lineNumber);
    bool SwapRawFrame(OniFrame*& frameSlot);
    bool CopyInto(void* destination, std::size_t destinationBytes, std::int64_t pixels);
    void CopyPixels(std::uint16_t* destination, std::int64_t pixels);

    DllApi* Api() const;

    CDLLCALL& m_board;
    const VkrBoardConfig& m_config;
    GrabSetting m_setting;

    int m_srcWidth = 1;
    int m_srcHeight = 1;
    int m_outWidth = 1;
    int m_outHeight = 1;
    int m_copyWidth = 1;
    int m_copyHeight = 1;
    int m_offsetX = 0;
    int m_offsetY = 0;
    int m_bitDepth = 10;

    bool m_sortEnabled = true;
    bool m_stripLineHeader = true;
    bool m_stripPacketFraming = false;
    std::uint32_t m_headerKind = 0;

    std::uint64_t m_lastHeaderNumber = ~std::uint64_t{0};
    std::uint32_t m_frameNumberOffset = 0;
    bool m_offsetKnown = false;

    std::atomic<bool> m_capturing{false};
    std::atomic<bool> m_checkDisabled{true};
    std::atomic<std::uint64_t> m_frameBufferSize{0};
    std::unique_ptr<std::uint8_t[]> m_ownBuffers;

    // Under m_lock, which is taken after the client library's callback lock
    // and never held while calling the library or the board.
    mutable std::mutex m_lock;
    CLineHeader m_lineHeader;
    std::vector<OniFrame*> m_frameQueue;
    Buffer m_current;
    int m_newestWidth = 0;
    int m_newestHeight = 0;
    bool m_frameReady = false;
    tq::win32::Event m_frameEvent{true, false};

    // The callback thread's scratch list.
    std::vector<Buffer> m_received;
};
