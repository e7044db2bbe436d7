#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "oni_driver_api.h"
#include "tq/win32/event.h"

class CBoardModuleIF;
class CDialogInput;

// The grabber: drives the board's capture commands and reads each frame
// straight into a frame buffer of the stream, keeping only the newest frame
// (and one spare buffer) for the stream's capture thread.
//
// Capture states: 0 frame read, 1 reset before capture, 2 start capture,
// 3 query the frame size, 4 reading frames, 5 failed, 6 paused.
class CGrabberLoopThread
{
public:
    enum State : std::uint32_t
    {
        kFrameRead = 0,
        kReset = 1,
        kStartCapture = 2,
        kQuerySize = 3,
        kReading = 4,
        kFailed = 5,
        kPaused = 6,
    };

    CGrabberLoopThread(CBoardModuleIF* board, CDialogInput* dialog);
    ~CGrabberLoopThread();
    CGrabberLoopThread(const CGrabberLoopThread&) = delete;
    CGrabberLoopThread& operator=(const CGrabberLoopThread&) = delete;

    // One step of the capture sequence; the start flag begins it anew and
    // chooses the capture mode. False (state 5) when a board command fails
    // or the size query fails for the twelfth time.
    bool StepCaptureSequence(std::uint32_t* width, std::uint32_t* height, std::uint32_t* size,
                             std::uint32_t* retryCount, bool start);
    // Asks the board for the frame geometry and checks it against the bit
    // width. False with all three 0 or partly read.
    bool GetGrabSize(std::uint32_t* width, std::uint32_t* height, std::uint32_t* size);
    // Reads one frame in state 4. False ends the thread.
    bool ReadFrame(oni::driver::StreamServices& services, tq::win32::Event& event);
    // The spare buffer, else a new frame of the stream; null when none.
    OniFrame* GetEmptyFrameBuffer(oni::driver::StreamServices& services);
    // The thread body: runs until a step fails or the running flag drops,
    // then gives every frame it holds back to the stream.
    void Run(oni::driver::StreamServices& services, tq::win32::Event& event);

    // The stream's side: the newest frame, now the caller's (null when none).
    OniFrame* TakeLatestFrame();

    void SetRunning(bool running) { m_running = running; }
    bool IsRunning() const { return m_running; }
    std::uint32_t GetState() const { return m_state; }
    void SetBitWidth(std::uint32_t bits) { m_bitWidth = bits; }
    std::uint32_t GetWidth() const { return m_width; }
    std::uint32_t GetHeight() const { return m_height; }
    std::uint32_t GetFrameDataSize() const { return m_frameDataSize; }
    bool IsHbusb30Mode() const { return m_hbusb30; }
    // The index the next frame gets (0 to 0x7FFFFFFF).
    std::uint32_t GetFrameCounter() const { return m_frameCounter; }
    void SetFrameCounter(std::uint32_t counter) { m_frameCounter = counter; }

private:
    bool Fail(const char* message);
    bool SendCapture(std::uint8_t code, const char* failure);
    // Follows the board's monitor run flag between frames: pause, restart
    // or the next capture. Returns the flag read.
    std::uint32_t FollowMonitorFlag(std::uint32_t previous);
    void KeepAsSpare(oni::driver::StreamServices& services, OniFrame* frame);
    void ReleaseHeldFrames(oni::driver::StreamServices& services);

    CBoardModuleIF* m_board;
    CDialogInput* m_dialog;
    std::atomic<bool> m_running{false};
    std::atomic<std::uint32_t> m_state{kFrameRead};
    std::atomic<std::uint32_t> m_width{0};
    std::atomic<std::uint32_t> m_height{0};
    std::atomic<std::uint32_t> m_frameDataSize{0};
    std::atomic<std::uint32_t> m_bitWidth{10};
    std::atomic<bool> m_hbusb30{false};
    bool m_firstFrame = true;
    std::atomic<std::uint32_t> m_frameCounter{0};

    // Guards the two frame slots only; frame data are written outside it
    // into a buffer no other thread sees yet.
    std::mutex m_frameLock;
    OniFrame* m_latestFrame = nullptr;
    OniFrame* m_spareFrame = nullptr;
};
