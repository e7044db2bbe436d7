/*
 * Wraps the analyzer class in C functions on a handle cell that owns one analyzer. Create comes
 * first, Initialize fills the records that the other calls look up, and Destroy ends the handle
 * together with every record pointer handed out. Arguments are checked here, before the analyzer
 * is called.
 */
#include "icf/ZvAnaIcfInfo.h"

#include <new>
#include <string>

#include "IcfLog.h"
#include "icf/ZvAnaIcfInfoImpl.h"
#include "oniutil/log.h"
#include "tq/win32/module_folder.h"

namespace {

// Gives null both for a null handle and for a cell without an analyzer, so that callers need one
// check only.
ZvAnaIcfInfoImpl* AnalyzerOf(ZvAnaIcfInfo* handle)
{
    return handle == nullptr ? nullptr : handle->impl;
}

bool IsText(const char* text)
{
    return text != nullptr && text[0] != '\0';
}

// No exception may cross the C boundary; running out of memory is the only
// one the analyzer can meet.
template <typename Call>
IcfStatus Guarded(Call call)
{
    try {
        return call();
    } catch (const std::bad_alloc&) {
        return icf_status::kAllocationFailed;
    }
}

}  // namespace

extern "C" {

IcfStatus ZvAnaIcfInfo_Create(ZvAnaIcfInfo** handle)
{
    if (handle == nullptr) return icf_status::kBadArgument;
    auto* cell = new (std::nothrow) ZvAnaIcfInfo{nullptr};
    if (cell == nullptr) return icf_status::kAllocationFailed;
    cell->impl = new (std::nothrow) ZvAnaIcfInfoImpl();
    if (cell->impl == nullptr) {
        // The cell must not outlive the failure; the caller's handle is still unchanged here.
        delete cell;
        return icf_status::kAllocationFailed;
    }
    *handle = cell;
    return icf_status::kOk;
}

void ZvAnaIcfInfo_Destroy(ZvAnaIcfInfo** handle)
{
    // A cell without an analyzer is not deleted either: it did not come from a successful Create.
    if (handle == nullptr || AnalyzerOf(*handle) == nullptr) return;
    delete (*handle)->impl;
    delete *handle;
    *handle = nullptr;
}

IcfStatus ZvAnaIcfInfo_Initialize(ZvAnaIcfInfo* handle, const char* board)
{
    ZvAnaIcfInfoImpl* analyzer = AnalyzerOf(handle);
    if (analyzer == nullptr || !IsText(board)) return icf_status::kBadArgument;
    return Guarded([&] {
        // A driver in lib/OpenNI2/Drivers/ finds its boards in lib/icfs/.
        const std::string moduleFolder =
            tq::win32::module_folder_of(reinterpret_cast<const void*>(&ZvAnaIcfInfo_Initialize));
        // The folder was looked up from the address of a function in this module, so it is the
        // folder of the module holding this code, not that of the running program.
        if (moduleFolder.empty()) {
            xnLogError(kIcfLogMask, "Failed to get library path");
            return icf_status::kFailed;
        }
        return analyzer->Initialize(moduleFolder + "/../../icfs", board);
    });
}

IcfStatus ZvAnaIcfInfo_GetIcfPath(ZvAnaIcfInfo* handle, const char* name, char* path)
{
    const ZvAnaIcfInfoImpl* analyzer = AnalyzerOf(handle);
    if (analyzer == nullptr || !IsText(name) || path == nullptr) return icf_status::kBadArgument;
    return Guarded([&] { return analyzer->GetIcfPath(name, path); });
}

IcfStatus ZvAnaIcfInfo_FindDeviceInfo(ZvAnaIcfInfo* handle, const char* nameOrPath, ZvDeviceInfo_t** info)
{
    ZvAnaIcfInfoImpl* analyzer = AnalyzerOf(handle);
    if (analyzer == nullptr || !IsText(nameOrPath) || info == nullptr) return icf_status::kBadArgument;
    return Guarded([&] { return analyzer->FindDeviceInfo(nameOrPath, info); });
}

IcfStatus ZvAnaIcfInfo_GetDeviceInfoList(ZvAnaIcfInfo* handle, ZvDeviceInfo_t** list, std::uint32_t* count)
{
    // The list is the analyzer's own storage: a later Initialize may move it, so callers must
    // fetch it again.
    ZvAnaIcfInfoImpl* analyzer = AnalyzerOf(handle);
    if (analyzer == nullptr || list == nullptr || count == nullptr) return icf_status::kBadArgument;
    *list = analyzer->Records();
    *count = analyzer->RecordCount();
    return icf_status::kOk;
}

}  // extern "C"
