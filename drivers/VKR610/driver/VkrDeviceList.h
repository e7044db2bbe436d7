#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// The platform layer before OpenNI2's headers, whose TRUE and FALSE macros
// would break its constants of those names.
#include "VkrUsbLayer.h"
#include "driver/VkrDeviceTable.h"

#include "VkrDeviceEvent.h"

// The boards of one device-table row as the USB layer reports them, kept
// current from arrival and removal notifications: each board that comes
// raises the connected event once, each known board that goes raises the
// disconnected event. The notifications arrive on the USB layer's event
// thread; the boards already present are reported from Initialize.
class VkrDeviceList
{
public:
    static constexpr std::uint32_t kAllocFailed = 0x20001;

    explicit VkrDeviceList(const DeviceTableRow& row, const VkrUsbLayer& usb = kOniUsbLayer);
    ~VkrDeviceList();
    VkrDeviceList(const VkrDeviceList&) = delete;
    VkrDeviceList& operator=(const VkrDeviceList&) = delete;

    // 0 once listening (again 0 when already so), else the USB layer's
    // status; a failure undoes whatever this call set up, so a later call
    // starts afresh.
    std::uint32_t Initialize();
    // Stops listening, drops every handler and forgets the boards.
    void Shutdown();

    VkrDeviceEvent& ConnectedEvent() { return connected_; }
    VkrDeviceEvent& DisconnectedEvent() { return disconnected_; }

    // The function handed to the USB layer; the cookie is the list.
    static void UsbEventCallback(const oniutil::usb_event_args* args, void* cookie);

private:
    void HandleUsbEvent(const char* path, oniutil::usb_event_type type);
    // Undoes what Initialize set up: the registrations, the count of USB
    // users when `counted`, the lock and the boards.
    void Undo(bool counted);

    const DeviceTableRow row_;
    const VkrUsbLayer usb_;
    VkrDeviceEvent connected_;
    VkrDeviceEvent disconnected_;

    // Initialize and Shutdown, one at a time.
    std::mutex setupLock_;
    bool initialized_ = false;                                     // under setupLock_
    std::vector<oniutil::usb_connectivity_handle> registrations_;  // under setupLock_
    unsigned usbUsers_ = 0;                                        // under setupLock_

    // Made by Initialize, dropped by Shutdown: serialises the handling of
    // notifications, from the event thread and from Initialize.
    std::unique_ptr<std::mutex> lock_;
    std::map<std::string, OniDeviceInfo> devices_;  // under *lock_
};
