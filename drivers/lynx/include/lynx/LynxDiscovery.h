#pragma once

// Finds the LYNX boards for the driver: the boards present at registration
// and those plugged or removed later, through OpenNI2's USB listing and
// connect events, kept in one table of device descriptions by path.

#include "lynx/OniStatus.h"  // first: Win32 constants before OpenNI2
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <OniCTypes.h>

#include "oni_usb.h"

class LynxDiscovery
{
public:
    using Listener = void (*)(const OniDeviceInfo& info, void* cookie);

    struct DeviceTableRow
    {
        std::uint16_t usbVendorId;
        std::uint16_t usbProductId;
        const char* vendor;
        const char* name;
    };

    static LynxDiscovery& Instance();

    void AddListeners(Listener connected, Listener disconnected, void* cookie);
    // Waits for a listener call that runs.
    void RemoveListeners(void* cookie);

    // Done once; the USB layer stays started until Unregister. 0 or the
    // failing step's status.
    std::uint32_t Register();
    void Unregister();

private:
    struct Registered
    {
        Listener listener;
        void* cookie;
    };
    struct ListenerList
    {
        std::mutex lock;
        std::vector<Registered> entries;
    };

    static void OnUsbEvent(const oniutil::usb_event_args* args, void* row);
    void Connected(const char* path, const DeviceTableRow& row);
    void Disconnected(const char* path);
    static void Notify(ListenerList& list, const OniDeviceInfo& info);

    std::mutex registrationLock;
    bool registered = false;
    std::mutex lock;
    std::vector<oniutil::usb_connectivity_handle> handles;
    std::map<std::string, OniDeviceInfo> devices;
    ListenerList connectedListeners;
    ListenerList disconnectedListeners;
};
