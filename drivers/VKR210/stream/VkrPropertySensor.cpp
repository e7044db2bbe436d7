/*
 * Runs a sensor macro file named by the application and reports the stream's colour order and bit
 * depth. Each operation first has CheckDirect judge the buffer against the size it expects and
 * returns that status if it isn't OK. Values are copied bytewise between the buffer and locals.
 */
#include "stream/VkrPropertySensor.h"

#include <cstdint>
#include <cstring>
#include <mutex>

#include "access/RegisterAccess.h"
#include "oniutil/log.h"
#include "stream/VkrImageStream.h"

VkrPropertySensor::VkrPropertySensor(RegisterAccess& access, VkrImageStream& stream, const VkrBoardConfig& config)
    : VkrProperty(0, config.logMasks.property), access_(access), stream_(stream), mask_(config.logMasks.propertySensor)
{
}

OniStatus VkrPropertySensor::SetSensor(const void* data, int size)
{
    const OniStatus status = CheckDirect(data, size, sizeof(const char*), nullptr);
    if (status != ONI_STATUS_OK) return status;
    // The buffer holds the pointer to the path, not its characters, which is why the expected size
    // is that of a pointer: 8 bytes in a 64-bit build.
    const char* path = nullptr;
    std::memcpy(&path, data, sizeof(path));
    if (path == nullptr) return ONI_STATUS_BAD_PARAMETER;
    // The macro runs entirely under the device lock, so other work that takes this lock waits
    // until it ends.
    std::lock_guard lock(access_.DeviceLock());
    if (!access_.RunMacro(path, true, false)) {
        xnLogError(mask_, "Failed to %s", "VkrPropertySensor::SetSensor");
        return ONI_STATUS_ERROR;
    }
    return ONI_STATUS_OK;
}

OniStatus VkrPropertySensor::GetColorOrder(void* data, int* size)
{
    const OniStatus status = CheckDirect(data, size, sizeof(std::int32_t), mask_);
    if (status != ONI_STATUS_OK) return status;
    const std::int32_t order = stream_.GetColorOrder();
    std::memcpy(data, &order, sizeof(order));
    return ONI_STATUS_OK;
}

OniStatus VkrPropertySensor::GetBitDepth(void* data, int* size)
{
    const OniStatus status = CheckDirect(data, size, sizeof(std::int32_t), mask_);
    if (status != ONI_STATUS_OK) return status;
    std::lock_guard lock(access_.DeviceLock());
    const std::int32_t depth = stream_.StoredBitDepth();
    std::memcpy(data, &depth, sizeof(depth));
    return ONI_STATUS_OK;
}
