#include "binding/DllApi.h"

#include <atomic>
#include <filesystem>
#include <mutex>
#include <optional>

#include "oniutil/log.h"
#include "tq/win32/debug_output.h"
#include "tq/win32/handles.h"
#include "tq/win32/module.h"
#include "tq/win32/path_text.h"
#include "tq/win32/profile.h"

namespace {

// A Windows path text holds fewer characters than this.
constexpr std::size_t kMaxPath = 260;
// Instance numbers of the client library are 0 .. 126.
constexpr int kInstanceCount = 127;

std::mutex tableLock;
std::atomic<DllApi*> table{nullptr};

template <class Entry>
void Bind(const tq::win32::Module& module, Entry& entry, const char* name)
{
    entry = reinterpret_cast<Entry>(module.symbol(name));
}

}  // namespace

bool DllApi::Create(const std::string& driverFolder, const VkrBoardConfig& config, std::string* loadFailure)
{
    std::lock_guard lock(tableLock);
    DllApi* current = table.load();
    if (current != nullptr && current->IsLoaded()) return true;
    auto fresh = std::make_unique<DllApi>(driverFolder, config);
    if (!fresh->Load()) {
        xnLogError(config.logMasks.dllApi, "Failed to load USB library.");
        if (loadFailure != nullptr) *loadFailure = fresh->loadFailure_;
        return false;
    }
    delete table.exchange(fresh.release());
    return true;
}

DllApi* DllApi::Get() { return table.load(); }

bool DllApi::Destroy()
{
    std::lock_guard lock(tableLock);
    DllApi* current = table.load();
    if (current == nullptr) return true;
    if (!current->Unload()) {
        xnLogError(current->config_.logMasks.dllApi, "Failed to free USB library.");
        return false;
    }
    delete table.exchange(nullptr);
    return true;
}

DllApi::DllApi(std::string driverFolder, const VkrBoardConfig& config)
    : driverFolder_(std::move(driverFolder)), config_(config)
{
}

DllApi::~DllApi() { Unload(); }

bool DllApi::Load()
{
    const char* mask = config_.logMasks.dllApi;
    Unload();
    if (driverFolder_.empty()) {
        xnLogError(mask, "Couldn't get the OpenNI shared library module's directory");
        return false;
    }
    std::string folder = driverFolder_;
    if (tq::win32::is_separator(folder.back())) folder.pop_back();
    const std::string pathText = tq::win32::join_path(folder, config_.clientLibrary);
    if (folder.size() >= kMaxPath || pathText.size() >= kMaxPath) {
        xnLogError(mask, "Couldn't append macro file path: %s", "the path does not fit in 259 characters");
        return false;
    }
    // Loaded by the path its messages show, which a user can paste.
    const std::string path = tq::win32::shown_path(pathText);
    std::error_code ignored;
    if (!std::filesystem::exists(tq::win32::native_path(path), ignored)) {
        xnLogError(mask, "Couldn't find shared library module's path: %s", path.c_str());
        return false;
    }
    // Only a held instance is worth another number: any other refusal (a
    // log folder that cannot be written) would refuse every number alike.
    if (!LoadModule(path) && !(instanceHeld_ && RetryWithNextInstance(path))) {
        xnLogError(mask, "Couldn't load shared library: %s (%s)", path.c_str(), loadFailure_.c_str());
        return false;
    }
    Bind(*module_, devpipe_get_version, "devpipe_get_version");
    if (devpipe_get_version == nullptr) {
        xnLogError(mask, "Couldn't get version function addr from shared library module's path: %s", path.c_str());
        Unload();
        return false;
    }
    const char* apiVersion = nullptr;
    const char* sysVersion = nullptr;
    if (devpipe_get_version(&apiVersion, &sysVersion) != 0) {
        xnLogError(mask, "Failed to get devpipe version");
        Unload();
        return false;
    }
    if (!CheckVersions(apiVersion, sysVersion, config_)) {
        Unload();
        return false;
    }
    if (!BindEntries()) {
        xnLogError(mask, "Couldn't get function addr from shared library module's path: %s", path.c_str());
        Unload();
        return false;
    }
    return true;
}

bool DllApi::LoadModule(const std::string& path, std::optional<int> instance)
{
    // The number reaches this process's library alone, before its attach
    // takes the ini's.
    tq::win32::Module::BeforeAttach handOver;
    if (instance) {
        handOver = [number = static_cast<std::uint32_t>(*instance)](const tq::win32::Module::Symbols& symbols) {
            using Use = decltype(&devpipe_set_single_device_instance);
            if (auto use = reinterpret_cast<Use>(symbols("devpipe_set_single_device_instance"))) use(number);
        };
    }
    std::string error;
    tq::win32::SetLastError(0);
    module_ = tq::win32::Module::load(path, &error, handOver);
    instanceHeld_ = !module_ && tq::win32::GetLastError() == DEVPIPE_ERROR_DEVICE_IN_USE;
    loadFailure_ = error;
    if (module_) return true;
    tq::win32::OutputDebugStringA(("DllApi: " + error + "\n").c_str());
    if (instanceHeld_) {
        const tq::win32::ProfileFile settings(driverFolder_ + config_.clientIniPath);
        xnLogWarning(config_.logMasks.dllApi, "Client library instance %d is held by another process",
                     instance.value_or(settings.integer(config_.clientIniSection, "SingleDeviceInstance", 0)));
    }
    return false;
}

// Each process holds its own instance of the client library; when another
// process holds the one the ini names, the next numbers are tried and the
// one that loads stays written in the ini for the next start. An ini this
// process cannot write (an install it does not own) keeps its number: the
// numbers are then counted here and reach this process's library only.
bool DllApi::RetryWithNextInstance(const std::string& path)
{
    const std::string iniPath = driverFolder_ + config_.clientIniPath;
    const char* section = config_.clientIniSection;
    const tq::win32::ProfileFile settings(iniPath);
    if (!settings.readable() || !settings.value(section, "RetryLoadDllCount")) return false;
    const std::int32_t retries = settings.integer(section, "RetryLoadDllCount", 0);
    std::optional<int> unkept;  // the last number tried, once the ini cannot keep it
    for (std::int32_t retry = 0; retry < retries; ++retry) {
        const tq::win32::ProfileFile current(iniPath);
        if (!current.readable() || !current.value(section, "SingleDeviceInstance")) return false;
        const std::int64_t instance = unkept.value_or(current.integer(section, "SingleDeviceInstance", 0));
        // Kept within the instance numbers also when the ini holds a negative one.
        const int next = static_cast<int>(((instance + 1) % kInstanceCount + kInstanceCount) % kInstanceCount);
        if (unkept || !tq::win32::WritePrivateProfileStringA(section, "SingleDeviceInstance",
                                                             std::to_string(next).c_str(), iniPath.c_str())) {
            unkept = next;
        }
        if (LoadModule(path, next)) {
            xnLogInfo(config_.logMasks.dllApi, "Retry success to load shared library by device ID [%d]", next);
            if (unkept) {
                xnLogWarning(config_.logMasks.dllApi,
                             "Client library instance %d is not kept for the next start: %s cannot be written", next,
                             tq::win32::shown_path(iniPath).c_str());
            }
            return true;
        }
        if (!instanceHeld_) return false;
    }
    return false;
}

bool DllApi::BindEntries()
{
#define VKR_DLLAPI_BIND(name) Bind(*module_, name, #name);
    VKR_DLLAPI_ENTRIES(VKR_DLLAPI_BIND)
#undef VKR_DLLAPI_BIND
    return IsComplete();
}

bool DllApi::IsComplete() const
{
#define VKR_DLLAPI_PRESENT(name) && name != nullptr
    return true VKR_DLLAPI_ENTRIES(VKR_DLLAPI_PRESENT);
#undef VKR_DLLAPI_PRESENT
}

bool DllApi::Unload()
{
    module_.reset();
#define VKR_DLLAPI_CLEAR(name) name = nullptr;
    VKR_DLLAPI_ENTRIES(VKR_DLLAPI_CLEAR)
#undef VKR_DLLAPI_CLEAR
    return true;
}
