/*
 * Wraps the icf analyzer's C interface in a class that owns its handle and turns each status into
 * a bool. Initialize creates the handle and builds the index, so it comes before the queries;
 * failures are logged here with their status text, and callers need only the bool.
 */
#include "device/VkrConfigManager.h"

#include "device/StatusText.h"
#include "oniutil/log.h"

VkrConfigManager::~VkrConfigManager()
{
    ZvAnaIcfInfo_Destroy(&handle_);
}

bool VkrConfigManager::Initialize(const char* boardName)
{
    // A repeated call keeps the existing handle and only indexes again; creating a second one
    // would lose the first. If indexing fails, the handle stays and the destructor releases it.
    IcfStatus status = handle_ == nullptr ? ZvAnaIcfInfo_Create(&handle_) : icf_status::kOk;
    if (status != icf_status::kOk) {
        xnLogError(logMask_, "Failed to initialize icf-analize-library : (%s)", StatusText(status));
        return false;
    }
    status = ZvAnaIcfInfo_Initialize(handle_, boardName);
    if (status != icf_status::kOk) {
        xnLogError(logMask_, "Failed to analize icf files : (%s)", StatusText(status));
        return false;
    }
    return true;
}

bool VkrConfigManager::GetIcfPath(const char* name, char* path)
{
    const IcfStatus status = ZvAnaIcfInfo_GetIcfPath(handle_, name, path);
    if (status != icf_status::kOk) {
        // A null name is logged as an empty text, since %s must not be given a null pointer.
        xnLogError(logMask_, "Failed to get icf filepath : uri='%s' (%s)", name != nullptr ? name : "",
                   StatusText(status));
        return false;
    }
    return true;
}

bool VkrConfigManager::GetIcfInfo(const char* path, ZvDeviceInfo_t** info)
{
    const IcfStatus status = ZvAnaIcfInfo_FindDeviceInfo(handle_, path, info);
    if (status != icf_status::kOk) {
        xnLogError(logMask_, "Failed to get icf info : uri='%s' (%s)", path != nullptr ? path : "",
                   StatusText(status));
        return false;
    }
    return true;
}

bool VkrConfigManager::GetAllIcfInfo(ZvDeviceInfo_t** list, std::uint32_t* count)
{
    const IcfStatus status = ZvAnaIcfInfo_GetDeviceInfoList(handle_, list, count);
    if (status != icf_status::kOk) {
        xnLogError(logMask_, "Failed to get all icf info : (%s)", StatusText(status));
        return false;
    }
    return true;
}
