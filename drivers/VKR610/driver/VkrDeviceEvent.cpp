/*
 * Lets handlers be added while others are running. Registration appends to a waiting list, which
 * the next raise moves into the active one. The raise then calls from a copy with the list lock
 * released, while removal and clearing wait for it on the raise lock.
 */
#include "VkrDeviceEvent.h"

#include <algorithm>

std::uint32_t VkrDeviceEvent::Register(Handler handler, void* cookie, Handle& handle)
{
    if (handler == nullptr) return kNullHandler;
    std::lock_guard lock(listLock_);
    handle = nextHandle_++;
    pending_.push_back({handle, handler, cookie});
    return 0;
}

std::uint32_t VkrDeviceEvent::Unregister(Handle handle)
{
    std::scoped_lock lock(raiseLock_, listLock_);
    const auto same = [handle](const Entry& entry) { return entry.handle == handle; };
    std::erase_if(active_, same);
    std::erase_if(pending_, same);
    return 0;
}

void VkrDeviceEvent::Raise(const OniDeviceInfo& info)
{
    std::lock_guard raise(raiseLock_);
    std::vector<Entry> handlers;
    {
        std::lock_guard lock(listLock_);
        active_.insert(active_.end(), pending_.begin(), pending_.end());
        pending_.clear();
        // The calls run from this copy, since a handler that unregisters erases from active_ and
        // would invalidate a loop over it.
        handlers = active_;
    }
    for (const Entry& entry : handlers) {
        // A handler may have unregistered one that follows it.
        bool stillActive = false;
        {
            std::lock_guard lock(listLock_);
            stillActive = std::ranges::any_of(active_, [&](const Entry& e) { return e.handle == entry.handle; });
        }
        if (stillActive) entry.handler(info, entry.cookie);
    }
}

void VkrDeviceEvent::Clear()
{
    std::scoped_lock lock(raiseLock_, listLock_);
    active_.clear();
    pending_.clear();
}
