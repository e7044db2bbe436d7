#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "config/VkrBoardConfig.h"
#include "oni_driver_api.h"
#include "stream/ImageProcEntry.h"

// The base of the VKR streams: the capture thread and the list of
// image-processing functions. Start and stop run under the device's lock,
// which the capture thread never takes, so a property call holding it may
// stop and restart the stream.
class VkrStream : public oni::driver::StreamBase
{
public:
    VkrStream(std::recursive_mutex& deviceLock, const VkrBoardConfig& config);
    ~VkrStream() override;

    OniStatus setProperty(int propertyId, const void* data, int dataSize) override;
    OniStatus getProperty(int propertyId, void* data, int* dataSize) override;
    OniBool isPropertySupported(int propertyId) override;

    // "Already created Capture thread" (1) while a thread exists.
    OniStatus start() override;
    // Ends and joins the capture thread, then stops the capture.
    void stop() override;

    bool IsCapturing() const { return capturing_; }
    // Starts again after a playback change stopped the stream.
    virtual OniStatus RestartCapture();

    // An entry of the same library and function takes the new context and
    // enabled flag: true. Otherwise false.
    bool UpdateImageProc(ImageProcEntry& entry);
    int AddImageProc(std::unique_ptr<ImageProcEntry> entry);
    void ClearImageProc();
    std::size_t GetImageProcCount();

protected:
    virtual OniStatus GetPropertyFromTable(int propertyId, void* data, int* dataSize);
    virtual OniStatus SetPropertyFromTable(int propertyId, const void* data, int dataSize);
    virtual bool IsPropertyInTable(int propertyId);
    virtual OniStatus StartCapture();
    virtual OniStatus StopCapture();
    // Wakes a capture loop waiting for a frame once `capturing` is clear.
    virtual void WakeCaptureLoop();
    // The capture thread's body; runs until `capturing` is cleared.
    virtual void CaptureLoop() = 0;

    // Ends and joins the capture thread. A derived destructor stops the
    // stream itself, while the members the thread uses still live.
    void StopThread();
    void SetCapturing(bool capturing) { capturing_ = capturing; }
    std::recursive_mutex& DeviceLock() { return deviceLock_; }
    // Runs `use` with the first entry (null without any) under the list's lock.
    template <class Use>
    auto WithFirstImageProc(Use use)
    {
        std::lock_guard lock(imageProcLock_);
        return use(imageProcList_.empty() ? nullptr : imageProcList_.front().get());
    }

private:
    const char* const mask_;
    std::recursive_mutex& deviceLock_;
    std::atomic<bool> capturing_{false};
    std::mutex imageProcLock_;
    std::vector<std::unique_ptr<ImageProcEntry>> imageProcList_;
    std::thread captureThread_;
};
