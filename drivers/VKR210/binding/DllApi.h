#pragma once

#include <cstdint>
#include <memory>
#include <string>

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
    // "Failed to load USB library." is logged, nothing is kept and the
    // result is false.
    static bool Create(const std::string& driverFolder, const VkrBoardConfig& config);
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

    // Loads the library, with one retry per further instance number when
    // its attach refuses, checks both versions and binds the entries. On
    // failure logs which step failed and leaves nothing loaded.
    bool Load();
    // True when all 21 entries are bound.
    bool IsComplete() const;
    // Frees the library and clears every entry; true when nothing is loaded.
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

    decltype(&::mdevpipe_open) mdevpipe_open = nullptr;
    decltype(&::mdevpipe_close) mdevpipe_close = nullptr;
    decltype(&::mdevpipe_start_capture) mdevpipe_start_capture = nullptr;
    decltype(&::mdevpipe_stop_capture) mdevpipe_stop_capture = nullptr;
    decltype(&::mdevpipe_put_frame_buffer) mdevpipe_put_frame_buffer = nullptr;
    decltype(&::mdevpipe_get_frame_data) mdevpipe_get_frame_data = nullptr;
    decltype(&::mdevpipe_get_frame_buffer_size) mdevpipe_get_frame_buffer_size = nullptr;
    decltype(&::devpipe_get_version) devpipe_get_version = nullptr;
    decltype(&::devpipe_log_msg) devpipe_log_msg = nullptr;
    decltype(&::devpipe_set_log_mask) devpipe_set_log_mask = nullptr;
    decltype(&::mdevpipe_get_firm_version) mdevpipe_get_firm_version = nullptr;
    decltype(&::mdevpipe_fx3_put_chars) mdevpipe_fx3_put_chars = nullptr;
    decltype(&::mdevpipe_fx3_get_chars) mdevpipe_fx3_get_chars = nullptr;
    decltype(&::mdevpipe_i2c_write) mdevpipe_i2c_write = nullptr;
    decltype(&::mdevpipe_i2c_read) mdevpipe_i2c_read = nullptr;
    decltype(&::mdevpipe_board_reset) mdevpipe_board_reset = nullptr;
    decltype(&::mdevpipe_board_ping) mdevpipe_board_ping = nullptr;
    decltype(&::mdevpipe_get_video_property) mdevpipe_get_video_property = nullptr;
    decltype(&::mdevpipe_cancel_get_video_property) mdevpipe_cancel_get_video_property = nullptr;
    decltype(&::devpipe_get_device_count) devpipe_get_device_count = nullptr;
    decltype(&::mdevpipe_get_device_path) mdevpipe_get_device_path = nullptr;

private:
    bool LoadModule(const std::string& path);
    bool RetryWithNextInstance(const std::string& path);
    bool BindEntries();
    void ClearEntries();

    const std::string driverFolder_;
    const VkrBoardConfig& config_;
    std::unique_ptr<tq::win32::Module> module_;
};
