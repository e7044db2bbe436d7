#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "config/Vkr210Board.h"
#include "config/VkrBoardConfig.h"
#include "driver/VkrDeviceTable.h"
#include "driver/VkrDriverBase.h"
#include "oni_driver_api.h"

class VkrDevice;

// The object OpenNI2 creates when it loads the plug-in: lists the boards of
// its device table once at initialise, reports each as a device whose URI is
// the board's USB device path, and opens and closes the devices. It follows
// no hot plug: the set of devices is fixed at initialise.
class VkrDriver : public VkrDriverBase
{
public:
    explicit VkrDriver(OniDriverServices* services, const VkrBoardConfig& config = kVkr210Board);

    OniStatus initialize(oni::driver::DeviceConnectedCallback connected,
                         oni::driver::DeviceDisconnectedCallback disconnected,
                         oni::driver::DeviceStateChangedCallback stateChanged, void* cookie) override;
    oni::driver::DeviceBase* deviceOpen(const char* uri, const char* mode) override;
    void deviceClose(oni::driver::DeviceBase* device) override;
    void shutdown() override;

private:
    // A reported board: its record (owned), its enumeration index (the
    // client library's device index) and its device once opened.
    struct Entry
    {
        std::unique_ptr<OniDeviceInfo> info;
        int index;
        std::unique_ptr<VkrDevice> device;
    };

    // Lists the boards of one row into `entries_`; false when the USB layer
    // could not be started or stopped.
    bool ListBoards(const DeviceTableRow& row);

    std::mutex lock_;
    std::vector<Entry> entries_;
    // Closed devices whose stream OpenNI2 still holds.
    std::vector<std::unique_ptr<VkrDevice>> closed_;
};
