/*
 * Turns USB notifications and one listing at start into connected and disconnected events. Both
 * sources go through the same handler, which keeps a map by path and raises an event only when a
 * path enters or leaves that map. Handlers run with the notification lock held, and during the
 * start with the setup lock held as well, so a handler must not call Initialize or Shutdown.
 */
#include "VkrDeviceList.h"

#include "driver/DriverSupport.h"

VkrDeviceList::VkrDeviceList(const DeviceTableRow& row, const VkrUsbLayer& usb) : row_(row), usb_(usb)
{
    registrations_.reserve(8);
}

VkrDeviceList::~VkrDeviceList()
{
    Shutdown();
}

std::uint32_t VkrDeviceList::Initialize()
{
    std::lock_guard setup(setupLock_);
    if (initialized_) return 0;
    lock_ = std::make_unique<std::mutex>();

    if (row_.deviceInterface != nullptr) usb_.setInterfaceGuid(row_.deviceInterface);
    if (usbUsers_ == 0) {
        const oniutil::usb_status status = usb_.init();
        if (status != oniutil::usb_ok) {
            // The user count has not been raised yet, so Undo must not lower it.
            Undo(false);
            return status;
        }
    }
    ++usbUsers_;

    oniutil::usb_connectivity_handle handle = nullptr;
    // Registered before the listing, so a board that arrives between the two is not missed; one
    // reported both ways enters the map once.
    oniutil::usb_status status =
        usb_.registerConnectivity(row_.vendorId, row_.productId, &VkrDeviceList::UsbEventCallback, this, &handle);
    if (status != oniutil::usb_ok) {
        Undo(true);
        return status;
    }
    registrations_.push_back(handle);

    const oniutil::usb_path_text* paths = nullptr;
    std::uint32_t count = 0;
    status = usb_.enumerate(row_.vendorId, row_.productId, &paths, &count);
    if (status != oniutil::usb_ok) {
        Undo(true);
        return status;
    }
    for (std::uint32_t i = 0; i < count; ++i) HandleUsbEvent(paths[i], oniutil::usb_device_connected);
    if (paths != nullptr) usb_.freeList(paths);

    initialized_ = true;
    return 0;
}

void VkrDeviceList::Undo(bool counted)
{
    // Unregistering waits for a notification in progress, which may be
    // waiting for the lock: none is held here.
    for (const auto handle : registrations_) usb_.unregisterConnectivity(handle);
    registrations_.clear();
    if (counted && --usbUsers_ == 0) usb_.shutdown();
    lock_.reset();
    devices_.clear();
}

void VkrDeviceList::Shutdown()
{
    std::lock_guard setup(setupLock_);
    if (!initialized_) return;
    // Cleared first, so notifications that still arrive before Undo has unregistered find no
    // handler to call.
    connected_.Clear();
    disconnected_.Clear();
    Undo(true);
    initialized_ = false;
}

void VkrDeviceList::UsbEventCallback(const oniutil::usb_event_args* args, void* cookie)
{
    if (args == nullptr || args->device_path == nullptr) return;
    static_cast<VkrDeviceList*>(cookie)->HandleUsbEvent(args->device_path, args->event_type);
}

void VkrDeviceList::HandleUsbEvent(const char* path, oniutil::usb_event_type type)
{
    std::lock_guard lock(*lock_);
    if (type == oniutil::usb_device_connected) {
        const auto [entry, added] = devices_.try_emplace(path, MakeDeviceInfo(row_, path));
        if (added) connected_.Raise(entry->second);
    } else if (type == oniutil::usb_device_disconnected) {
        const auto entry = devices_.find(path);
        if (entry == devices_.end()) return;
        // The copy keeps the description independent of the map entry, which stays until the
        // handlers have returned.
        const OniDeviceInfo info = entry->second;
        disconnected_.Raise(info);
        devices_.erase(path);
    }
}
