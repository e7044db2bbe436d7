#pragma once

// Reads the frames of a running LYNX board on a thread of its own into
// OpenNI2 frame buffers and keeps the newest complete one for the stream;
// without a frame source it serves as a probe of the frame geometry.

#include "lynx/OniStatus.h"  // first: Win32 constants before OpenNI2
#include <cstdint>
#include <mutex>

#include "lynx/WinThread.h"

#include <Driver/OniDriverTypes.h>

class CUSBModule;

// The first bytes of every frame transfer on the frame pipe.
struct LynxFrameHeader
{
    static constexpr std::uint32_t kBlockSize = 1024;
    static constexpr std::uint32_t kDataStart = 512;
    static constexpr std::uint32_t kMaxFrameSize = 256u << 20;

    std::uint32_t FrameSize;
    std::uint16_t lineBytes;
    char noUsed[4];

    static LynxFrameHeader Parse(const std::uint8_t* block);
    bool HasSignature() const;
};

// Where a grabber takes its frame buffers and whom it tells of a new frame.
struct LynxFrameSource
{
    OniStreamServices* services;
    CEvent* newFrameEvent;
};

class CGrabber : public CWinThread
{
public:
    CGrabber(CUSBModule* usbModule, std::int32_t bitDepth, LynxFrameSource* frameSource,
             std::int32_t receiveFrameMode);
    ~CGrabber() override;

    // Reads one frame and sets the geometry; the caller holds an open
    // reference on the module.
    bool ProbeFrameGeometry();
    bool GetFrameSizeFromHeader(std::uint32_t* width, std::uint32_t* height, std::uint32_t* readLength);
    // One frame into `data`, which holds readLength - 512 - skipBytes bytes.
    bool TransferFrameData(std::uint8_t* data);
    OniFrame* AcquireFrame();
    OniFrame* TakeLatestFrame();

    // Ends the thread's loop, also during its pause after a failed read.
    void RequestStop();

    bool OnThreadStart() override;
    std::uint32_t Run() override;

    std::uint32_t FrameBytes() const { return readLength - LynxFrameHeader::kDataStart - skipBytes; }
    // The image as delivered, without the transfer's padding: the markers
    // when kept, none when stripped.
    std::uint32_t ImageBytes() const { return frameSize - 2 * skipBytes; }

    std::uint32_t frameSize = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t skipBytes = 0;
    std::uint32_t extraBytes = 0;
    std::uint32_t readLength = 0;
    CEvent startedEvent;

private:
    CEvent stopSignal;
    bool ReadHeaderBlock(std::uint8_t* block);
    void LogTransferError(const char* text);
    void KeepFrame(OniFrame* frame);
    void KeepSpare(OniFrame* frame);
    void ReleaseFrame(OniFrame* frame);

    CUSBModule* const usbModule;
    const std::int32_t bitDepth;
    LynxFrameSource* const frameSource;
    const std::int32_t receiveFrameMode;
    OniFrame* latestFrame = nullptr;
    OniFrame* spareFrame = nullptr;
    std::uint64_t frameCounter = 0;
    bool errorLogged = false;
    bool headerError = false;
    std::mutex lock;
};
