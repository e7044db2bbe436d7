#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

// The device list (and with it the platform layer) before OpenNI2's headers.
#include "VkrDeviceList.h"
#include "config/Vkr610Board.h"
#include "config/VkrBoardConfig.h"
#include "driver/DriverSupport.h"
#include "driver/VkrDriverBase.h"
#include "vocabulary/driver_messages.h"

class VkrDevice;

// The VKR610 driver object: follows its boards as they come and go through
// the device list, reports each to OpenNI2 under its USB device path, and
// opens a board by finding the client library's device index whose path is
// the URI.
//
// Locks: openLock_ serialises deviceOpen, deviceClose and shutdown; mapLock_
// covers the two maps for short moments, also on the USB event thread,
// whose handlers call OpenNI2 only after releasing it. Boards are never
// opened under mapLock_. Order: openLock_, then mapLock_, then a device's
// own locks.
class VkrDriver : public VkrDriverBase
{
public:
    // The driver folder defaults to the plug-in's own.
    explicit VkrDriver(OniDriverServices* services, const VkrBoardConfig& config = kVkr610Board,
                       std::string driverFolder = VkrDriverFolder());

    OniStatus initialize(oni::driver::DeviceConnectedCallback connected,
                         oni::driver::DeviceDisconnectedCallback disconnected,
                         oni::driver::DeviceStateChangedCallback stateChanged, void* cookie) override;
    oni::driver::DeviceBase* deviceOpen(const char* uri, const char* mode) override;
    void deviceClose(oni::driver::DeviceBase* device) override;
    void shutdown() override;

    static void OnBoardConnected(const OniDeviceInfo& info, void* cookie);
    static void OnBoardDisconnected(const OniDeviceInfo& info, void* cookie);

private:
    // The client library's index of the board at `uri`; 0 when none lists it.
    std::optional<std::uint32_t> FindDeviceIndex(const char* uri) const;
    void UnregisterHandlers();

    DriverMessages deviceMessages_;
    VkrDeviceList deviceList_;
    VkrDeviceEvent::Handle connectedHandle_ = 0;     // 0 while not registered
    VkrDeviceEvent::Handle disconnectedHandle_ = 0;  // 0 while not registered

    std::mutex openLock_;
    bool bound_ = false;  // under openLock_: this driver bound the client library

    std::mutex mapLock_;
    std::map<std::string, OniDeviceInfo> deviceInfos_;               // under mapLock_
    std::map<std::string, std::unique_ptr<VkrDevice>> openDevices_;  // under mapLock_
    // Closed devices whose stream OpenNI2 still holds; under openLock_.
    std::vector<std::unique_ptr<VkrDevice>> closed_;
};
