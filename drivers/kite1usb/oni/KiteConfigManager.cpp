/*
 * Wraps the icf analyzer's handle in a class that turns status codes into bool results and log
 * lines. Initialize has to succeed before lookups are of use, since it creates the handle and
 * indexes the folder of one board kind.
 */
#include "KiteConfigManager.h"

#include "oniutil/log.h"

namespace {

constexpr const char* kConfigManagerLogMask = "KiteConfigManager";

// Gives the variadic log calls a plain int that matches their %d.
int AsNumber(IcfStatus status)
{
    return static_cast<int>(status);
}

}  // namespace

KiteConfigManager::~KiteConfigManager()
{
    Destroy();
}

bool KiteConfigManager::Initialize(const char* boardKindName)
{
    // Creates the handle on first use; a later call keeps it and goes straight to indexing. If
    // indexing fails the handle stays until Destroy, so Initialize can be called again.
    IcfStatus status = m_handle == nullptr ? ZvAnaIcfInfo_Create(&m_handle) : icf_status::kOk;
    if (status != icf_status::kOk) {
        xnLogError(kConfigManagerLogMask, "Failed to initialize icf-analize-library : (%d)", AsNumber(status));
        return false;
    }
    status = ZvAnaIcfInfo_Initialize(m_handle, boardKindName);
    if (status != icf_status::kOk) {
        xnLogError(kConfigManagerLogMask, "Failed to analize icf files : (%d)", AsNumber(status));
        return false;
    }
    return true;
}

void KiteConfigManager::Destroy()
{
    ZvAnaIcfInfo_Destroy(&m_handle);
}

bool KiteConfigManager::GetIcfPath(const char* name, char* path)
{
    const IcfStatus status = ZvAnaIcfInfo_GetIcfPath(m_handle, name, path);
    if (status == icf_status::kOk) return true;
    xnLogError(kConfigManagerLogMask, "Failed to get icf filepath : uri='%s' (%d)", name, AsNumber(status));
    return false;
}

IcfStatus KiteConfigManager::FindIcfInfo(const char* path, ZvDeviceInfo_t** info)
{
    const IcfStatus status = ZvAnaIcfInfo_FindDeviceInfo(m_handle, path, info);
    // Not found is an ordinary answer to a lookup, so it is returned without a log line; callers
    // must still check the status before using the record.
    if (status != icf_status::kOk && status != icf_status::kNotFound) {
        xnLogError(kConfigManagerLogMask, "Failed to get icf info : uri='%s' (%d)", path, AsNumber(status));
    }
    return status;
}

bool KiteConfigManager::GetAllIcfInfo(ZvDeviceInfo_t** list, std::uint32_t* count)
{
    const IcfStatus status = ZvAnaIcfInfo_GetDeviceInfoList(m_handle, list, count);
    if (status == icf_status::kOk) return true;
    xnLogError(kConfigManagerLogMask, "Failed to get all icf info : (%d)", AsNumber(status));
    return false;
}
