#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "oni_driver_api.h"

// One event of the device list ("connected" or "disconnected"): handlers
// called in registration order with the board's description. A handler
// registered while the event is raised is called from the next raise on;
// once Unregister returns, the handler is not running and is never called
// again (so it waits for a raise in progress, unless called from inside it).
class VkrDeviceEvent
{
public:
    using Handler = void (*)(const OniDeviceInfo& info, void* cookie);
    using Handle = std::uint64_t;

    static constexpr std::uint32_t kNullHandler = 0x10004;

    // 0 and the handle, or kNullHandler.
    std::uint32_t Register(Handler handler, void* cookie, Handle& handle);
    // 0; an unknown handle changes nothing.
    std::uint32_t Unregister(Handle handle);
    void Raise(const OniDeviceInfo& info);
    void Clear();

private:
    struct Entry
    {
        Handle handle;
        Handler handler;
        void* cookie;
    };

    // Held while the handlers run; recursive so that a handler may
    // unregister itself.
    std::recursive_mutex raiseLock_;
    std::mutex listLock_;
    std::vector<Entry> active_;   // under both locks to change, either to read
    std::vector<Entry> pending_;  // under listLock_
    Handle nextHandle_ = 1;       // under listLock_
};
