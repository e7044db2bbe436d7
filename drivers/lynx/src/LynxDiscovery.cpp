/*
 * Keeps the table of connected boards and tells listeners when one comes or goes. Register starts
 * the USB layer and, for each known product, subscribes to events and then lists the boards
 * already present; both ways lead to Connected. Listeners have to be added before Register to hear
 * of boards that are already plugged in. Where locks nest, the order is registrationLock, then
 * lock, then the lock of a listener list.
 */
#include "lynx/LynxDiscovery.h"

#include <algorithm>
#include <cstring>

#include "tq/usb/interface_classes.h"

namespace {

constexpr LynxDiscovery::DeviceTableRow kDeviceTable[] = {
    {0x7E2B, 0x0B90, "Quil Corporation", "LYNX100"},
    {0x7E2B, 0x0CD4, "Quil Corporation", "LYNX301"},
};
constexpr std::size_t kHandleCapacity = 8;

// A text that does not fit whole is left empty.
void CopyWhole(char (&field)[ONI_MAX_STR], const char* text)
{
    if (std::strlen(text) < ONI_MAX_STR) std::strcpy(field, text);
}

}  // namespace

LynxDiscovery& LynxDiscovery::Instance()
{
    static LynxDiscovery discovery;
    return discovery;
}

void LynxDiscovery::AddListeners(Listener connected, Listener disconnected, void* cookie)
{
    {
        std::lock_guard hold(connectedListeners.lock);
        connectedListeners.entries.push_back({connected, cookie});
    }
    std::lock_guard hold(disconnectedListeners.lock);
    disconnectedListeners.entries.push_back({disconnected, cookie});
}

void LynxDiscovery::RemoveListeners(void* cookie)
{
    for (ListenerList* list : {&connectedListeners, &disconnectedListeners}) {
        std::lock_guard hold(list->lock);
        // The cookie identifies the owner, so one call removes everything that owner has added,
        // from both lists.
        std::erase_if(list->entries, [cookie](const Registered& entry) { return entry.cookie == cookie; });
    }
}

void LynxDiscovery::Notify(ListenerList& list, const OniDeviceInfo& info)
{
    // The lock is held during the calls, so a listener must not add or remove listeners. In
    // return, once RemoveListeners has returned, no callback with that cookie is still running.
    std::lock_guard hold(list.lock);
    for (const Registered& entry : list.entries) entry.listener(info, entry.cookie);
}

std::uint32_t LynxDiscovery::Register()
{
    std::lock_guard once(registrationLock);
    // A second call lists nothing again, so listeners added after the first are not told of boards
    // already in the table.
    if (registered) return oniutil::usb_ok;
    oniutil::usb_set_interface_guid(&tq::usb::lynx_interface_guid);
    // Started for as long as events are wanted: until Unregister.
    if (const auto status = oniutil::usb_init(); status != oniutil::usb_ok) return status;
    handles.reserve(kHandleCapacity);
    // Set before the loop, so that after a failure in one of the rows Unregister still ends the
    // subscriptions made so far and shuts the USB layer down.
    registered = true;
    for (const DeviceTableRow& row : kDeviceTable) {
        oniutil::usb_connectivity_handle handle = nullptr;
        // Subscribing comes before listing, so a board plugged in between the two is not missed.
        // It may be reported twice, and Connected drops the second report.
        auto status = oniutil::usb_register_connectivity(row.usbVendorId, row.usbProductId, &OnUsbEvent,
                                                         const_cast<DeviceTableRow*>(&row), &handle);
        if (status != oniutil::usb_ok) return status;
        {
            std::lock_guard hold(lock);
            handles.push_back(handle);
        }
        const oniutil::usb_path_text* paths = nullptr;
        std::uint32_t count = 0;
        status = oniutil::usb_enumerate(row.usbVendorId, row.usbProductId, &paths, &count);
        if (status != oniutil::usb_ok) return status;
        for (std::uint32_t i = 0; i < count; ++i) Connected(paths[i], row);
        if (paths != nullptr) oniutil::usb_free_list(paths);
    }
    return oniutil::usb_ok;
}

void LynxDiscovery::Unregister()
{
    std::lock_guard once(registrationLock);
    if (!registered) return;
    std::vector<oniutil::usb_connectivity_handle> ending;
    {
        std::lock_guard hold(lock);
        ending.swap(handles);
        handles.reserve(kHandleCapacity);
    }
    // Outside the lock: a running event callback may be waiting for it.
    for (const auto handle : ending) oniutil::usb_unregister_connectivity(handle);
    {
        std::lock_guard hold(lock);
        devices.clear();
    }
    for (ListenerList* list : {&connectedListeners, &disconnectedListeners}) {
        std::lock_guard hold(list->lock);
        list->entries.clear();
    }
    oniutil::usb_shutdown();
    registered = false;
}

void LynxDiscovery::OnUsbEvent(const oniutil::usb_event_args* args, void* row)
{
    LynxDiscovery& discovery = Instance();
    // Every event type other than connected is treated as a removal.
    if (args->event_type == oniutil::usb_device_connected) {
        discovery.Connected(args->device_path, *static_cast<const DeviceTableRow*>(row));
    } else {
        discovery.Disconnected(args->device_path);
    }
}

void LynxDiscovery::Connected(const char* path, const DeviceTableRow& row)
{
    std::lock_guard hold(lock);
    // The device path is the key; a path already in the table is not announced again.
    if (devices.count(path) != 0) return;
    OniDeviceInfo info{};
    CopyWhole(info.uri, path);
    CopyWhole(info.vendor, row.vendor);
    CopyWhole(info.name, row.name);
    info.usbVendorId = row.usbVendorId;
    info.usbProductId = row.usbProductId;
    devices.emplace(path, info);
    // Sent while the table is still locked, so listeners hear of arrivals and removals in the
    // order in which the table changed.
    Notify(connectedListeners, info);
}

void LynxDiscovery::Disconnected(const char* path)
{
    std::lock_guard hold(lock);
    const auto found = devices.find(path);
    if (found == devices.end()) return;
    // A copy, because the listeners get the record after its entry has been erased.
    const OniDeviceInfo info = found->second;
    devices.erase(found);
    Notify(disconnectedListeners, info);
}
