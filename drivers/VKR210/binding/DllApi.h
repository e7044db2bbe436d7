#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "config/VkrBoardConfig.h"
#include "devpipe_api.h"

namespace tq::win32 {
class Module;
}

// The client library's function table. The driver does not link the
// library: it loads it by path from its own folder, checks its version and
// the USB driver's, and binds the entries by name. One table per process,
// made by the driver's initialise and dropped at its shutdown; every other
// user only reads it. Callers test an entry before calling it: a missing
// entry means the library does not offer that operation.
class DllApi
{
public:
    // The process-wide table: when it exists and is loaded, true; otherwise
    // a new table is loaded from `driverFolder` (see Load) and kept, or
    // "Failed to load USB library." is logged, nothing is kept, the
    // loader's reason goes to `*loadFailure` (empty when the library
    // itself loaded) and the result is false.
    static bool Create(const std::string& driverFolder, const VkrBoardConfig& config,
                       std::string* loadFailure = nullptr);
    // The process-wide table, or null.
    static DllApi* Get();
    // Unloads and drops the process-wide table; true when there is none.
    // When the unload fails, "Failed to free USB library." is logged, the
    // table stays and the result is false.
    static bool Destroy();

    // An empty table; nothing is loaded yet.
    DllApi(std::string driverFolder, const VkrBoardConfig& config);
    ~DllApi();
    DllApi(const DllApi&) = delete;
    DllApi& operator=(const DllApi&) = delete;

    // Loads the library, with one retry per further instance number while
    // its attach refuses because another process holds the instance (the
    // number is written into the client library's ini, or, when the ini
    // cannot be written, only handed to this process's library), checks
    // both versions and binds the entries. On failure logs which step failed
    // (a refused load with the loader's reason) and leaves nothing loaded.
    bool Load();
    // True when all 21 entries are bound.
    bool IsComplete() const;
    // Frees the library (running its detach entry) and clears every entry.
    // True: the loader reports no failure to free a library.
    bool Unload();
    bool IsLoaded() const { return module_ != nullptr; }

    // "a.b.c.d" against the required "a.b.c.d": at most four decimal
    // fields, a missing one counting as 0, compared from the first.
    static bool IsVersionAtLeast(const char* version, const char* required);
    // Compares both versions with the configuration's required one, logging
    // each that is too old; true when both are recent enough.
    static bool CheckVersions(const char* apiVersion, const char* sysVersion, const VkrBoardConfig& config);

    const VkrBoardConfig& Config() const { return config_; }
    const std::string& DriverFolder() const { return driverFolder_; }

    // The entries, in the order of the library's table.
#define VKR_DLLAPI_ENTRIES(X)                                                                                      \
    X(mdevpipe_open) X(mdevpipe_close) X(mdevpipe_start_capture) X(mdevpipe_stop_capture)                           \
    X(mdevpipe_put_frame_buffer) X(mdevpipe_get_frame_data) X(mdevpipe_get_frame_buffer_size)                        \
    X(devpipe_get_version) X(devpipe_log_msg) X(devpipe_set_log_mask) X(mdevpipe_get_firm_version)                   \
    X(mdevpipe_fx3_put_chars) X(mdevpipe_fx3_get_chars) X(mdevpipe_i2c_write) X(mdevpipe_i2c_read)                   \
    X(mdevpipe_board_reset) X(mdevpipe_board_ping) X(mdevpipe_get_video_property)                                   \
    X(mdevpipe_cancel_get_video_property) X(devpipe_get_device_count) X(mdevpipe_get_device_path)
#define VKR_DLLAPI_MEMBER(name) decltype(&::name) name = nullptr;
    VKR_DLLAPI_ENTRIES(VKR_DLLAPI_MEMBER)
#undef VKR_DLLAPI_MEMBER

    // What a call answers when there is no table or the entry is missing.
    static constexpr std::uint32_t kMissingEntry = 4319;
    // Calls `entry` of `api` when both are there; else kMissingEntry.
    template <typename Entry, typename... Args>
    static std::uint32_t Call(const DllApi* api, Entry DllApi::*entry, Args&&... args)
    {
        if (api == nullptr || api->*entry == nullptr) return kMissingEntry;
        return (api->*entry)(std::forward<Args>(args)...);
    }

private:
    // Loads the library; with `instance`, its attach takes that number in
    // place of the ini's.
    bool LoadModule(const std::string& path, std::optional<int> instance = std::nullopt);
    bool RetryWithNextInstance(const std::string& path);
    bool BindEntries();

    const std::string driverFolder_;
    const VkrBoardConfig& config_;
    std::unique_ptr<tq::win32::Module> module_;
    // The loader's answer to the last load that failed, and whether it was
    // refused for an instance another process holds.
    std::string loadFailure_;
    bool instanceHeld_ = false;
};
