/*
 * Turns the application's request into an ImageProcEntry and gives it to the stream. An entry the
 * stream already knows is merely updated; otherwise the library is loaded, the function looked up
 * and the finished entry handed over. The order matters: update first, then the limit of one
 * registration, then loading.
 */
#include "stream/VkrPropertyImageProc.h"

#include <cstring>

#include "oniutil/log.h"
#include "stream/ImageProcEntry.h"
#include "stream/VkrStream.h"
#include "vocabulary/capture_records.h"

namespace {

constexpr const char* kWhere = "VkrPropertyImageProc::SetImageProc";

}  // namespace

VkrPropertyImageProc::VkrPropertyImageProc(VkrStream& stream, const VkrBoardConfig& config)
    : VkrProperty(0, config.logMasks.property), stream_(stream), mask_(config.logMasks.propertyImageProc)
{
}

OniStatus VkrPropertyImageProc::SetImageProc(const void* data, int size)
{
    const OniStatus status = CheckDirect(data, size, sizeof(ImageProcParam), nullptr);
    if (status != ONI_STATUS_OK) return status;
    ImageProcParam param;
    std::memcpy(&param, data, sizeof(param));
    // All three are used below: the names build strings and the context is copied from.
    if (param.context == nullptr || param.library == nullptr || param.function == nullptr) return ONI_STATUS_ERROR;

    auto entry = std::make_unique<ImageProcEntry>();
    entry->enabled = param.enable;
    entry->libraryName = param.library;
    entry->functionName = param.function;
    const auto* context = static_cast<const std::uint8_t*>(param.context);
    // Copies the context bytes, so the entry doesn't depend on the application's buffer after the
    // call.
    entry->context.assign(context, context + param.contextSize);

    // Tried before the count check, or a change to the registered function would be refused as a
    // second library.
    if (stream_.UpdateImageProc(*entry)) {
        xnLogInfo(mask_, "Update registered library %s::%s", param.library, param.function);
        return ONI_STATUS_OK;
    }
    if (stream_.GetImageProcCount() > 0) {
        xnLogError(mask_, "Regist multiple library is not allowed %s @ %s", param.library, kWhere);
        return ONI_STATUS_ERROR;
    }
    entry->module = tq::win32::Module::load(param.library);
    if (!entry->module) {
        xnLogError(mask_, "Failed to regist library %s @ %s", param.library, kWhere);
        return ONI_STATUS_ERROR;
    }
    entry->function = reinterpret_cast<ImageProcFunction>(entry->module->symbol(param.function));
    if (entry->function == nullptr) {
        // The library goes again with the entry.
        xnLogError(mask_, "Failed to regist function %s @ %s", param.function, kWhere);
        return ONI_STATUS_ERROR;
    }
    // Ownership passes to the stream; on the earlier returns the unique_ptr frees the entry.
    return static_cast<OniStatus>(stream_.AddImageProc(std::move(entry)));
}
