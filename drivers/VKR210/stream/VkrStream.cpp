/*
 * Runs a stream's capture thread and keeps its list of image-processing entries. Starting begins
 * the capture and then launches CaptureLoop on a thread; stopping clears the capturing flag, wakes
 * and joins that thread, and only then stops the capture. The device lock handed in serialises
 * start and stop, while the entry list has a lock of its own. Property calls go to table hooks
 * that refuse here, so a derived class has to override them.
 */
#include "stream/VkrStream.h"

#include <system_error>

#include "oniutil/log.h"

VkrStream::VkrStream(std::recursive_mutex& deviceLock, const VkrBoardConfig& config)
    : mask_(config.logMasks.stream), deviceLock_(deviceLock)
{
}

VkrStream::~VkrStream()
{
    // The derived part is already destroyed here, so WakeCaptureLoop would be the empty base
    // version.
    StopThread();
    ClearImageProc();
}

OniStatus VkrStream::setProperty(int propertyId, const void* data, int dataSize)
{
    return SetPropertyFromTable(propertyId, data, dataSize);
}

OniStatus VkrStream::getProperty(int propertyId, void* data, int* dataSize)
{
    return GetPropertyFromTable(propertyId, data, dataSize);
}

OniBool VkrStream::isPropertySupported(int propertyId)
{
    return IsPropertyInTable(propertyId);
}

OniStatus VkrStream::GetPropertyFromTable(int, void*, int*) { return ONI_STATUS_NOT_IMPLEMENTED; }
OniStatus VkrStream::SetPropertyFromTable(int, const void*, int) { return ONI_STATUS_NOT_IMPLEMENTED; }
bool VkrStream::IsPropertyInTable(int) { return false; }
OniStatus VkrStream::StartCapture() { return ONI_STATUS_NOT_IMPLEMENTED; }
OniStatus VkrStream::StopCapture() { return ONI_STATUS_NOT_IMPLEMENTED; }
OniStatus VkrStream::RestartCapture() { return ONI_STATUS_NOT_IMPLEMENTED; }
void VkrStream::WakeCaptureLoop() {}

OniStatus VkrStream::start()
{
    std::lock_guard lock(deviceLock_);
    // A loop that has returned by itself still counts until it is joined, so stop() must come
    // before the next start.
    if (captureThread_.joinable()) {
        xnLogError(mask_, "Already created Capture thread");
        return ONI_STATUS_ERROR;
    }
    const OniStatus status = StartCapture();
    if (status != ONI_STATUS_OK) {
        xnLogError(mask_, "Failed to StartCapture: rc=%d", static_cast<int>(status));
        return status;
    }
    // Set before the thread exists, since a loop that found it clear would end at once.
    capturing_ = true;
    try {
        captureThread_ = std::thread([this] { CaptureLoop(); });
    } catch (const std::system_error& error) {
        capturing_ = false;
        xnLogError(mask_, "Failed to thread create: nRetVal=%d", error.code().value());
        return ONI_STATUS_ERROR;
    }
    return ONI_STATUS_OK;
}

void VkrStream::stop()
{
    std::lock_guard lock(deviceLock_);
    StopThread();
    StopCapture();
}

void VkrStream::StopThread()
{
    // stop() already holds this lock, which works because it is recursive.
    std::lock_guard lock(deviceLock_);
    // Cleared before the wake-up, or the woken loop would go back to waiting.
    capturing_ = false;
    if (!captureThread_.joinable()) return;
    WakeCaptureLoop();
    try {
        captureThread_.join();
    } catch (const std::system_error& error) {
        xnLogError(mask_, "Failed to exit thread: ret=%d", error.code().value());
        // Destroying a std::thread that is still joinable would terminate the process.
        captureThread_.detach();
    }
}

bool VkrStream::UpdateImageProc(ImageProcEntry& entry)
{
    std::lock_guard lock(imageProcLock_);
    for (auto& registered : imageProcList_) {
        if (registered->libraryName == entry.libraryName && registered->functionName == entry.functionName) {
            // The context is moved out only on a match, so after false the caller's entry is
            // intact and can go to AddImageProc, which looks for no duplicates.
            registered->context = std::move(entry.context);
            registered->enabled = entry.enabled;
            return true;
        }
    }
    return false;
}

int VkrStream::AddImageProc(std::unique_ptr<ImageProcEntry> entry)
{
    std::lock_guard lock(imageProcLock_);
    imageProcList_.push_back(std::move(entry));
    return ONI_STATUS_OK;
}

void VkrStream::ClearImageProc()
{
    std::lock_guard lock(imageProcLock_);
    imageProcList_.clear();
}

std::size_t VkrStream::GetImageProcCount()
{
    std::lock_guard lock(imageProcLock_);
    return imageProcList_.size();
}
