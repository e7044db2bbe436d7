/*
 * Keeps one entry for each board found at initialise and opens and closes devices through these
 * entries. deviceOpen finds an entry by URI and stores the device in it; deviceClose takes it out
 * again and moves it to closed_ if its stream still exists. lock_ guards both lists, and shutdown
 * empties them before it drops the client library.
 */
#include "driver/VkrDriver.h"

#include <cstring>

#include "binding/DllApi.h"
#include "device/VkrDevice.h"
#include "driver/DriverSupport.h"
#include "oni_usb.h"

VkrDriver::VkrDriver(OniDriverServices* services, const VkrBoardConfig& config)
    : VkrDriverBase(services, config, VkrDriverFolder())
{
}

OniStatus VkrDriver::initialize(oni::driver::DeviceConnectedCallback connected,
                                oni::driver::DeviceDisconnectedCallback disconnected,
                                oni::driver::DeviceStateChangedCallback stateChanged, void* cookie)
{
    BeginInitialize(connected, disconnected, stateChanged, cookie);

    std::lock_guard lock(lock_);
    const DeviceTableRow rows[] = {MakeDeviceTableRow(config_)};
    for (const DeviceTableRow& row : rows) {
        if (!ListBoards(row)) return ONI_STATUS_ERROR;
        // This walks the whole list, so a board is announced once only while rows holds a single
        // row. The description is a heap object of its own, so its address stays the same when
        // entries_ grows.
        for (Entry& entry : entries_) deviceConnected(entry.info.get());
    }
    return ONI_STATUS_OK;
}

bool VkrDriver::ListBoards(const DeviceTableRow& row)
{
    if (row.deviceInterface != nullptr) oniutil::usb_set_interface_guid(row.deviceInterface);
    if (oniutil::usb_init() != oniutil::usb_ok) {
        DRIVER_ERROR(messages_, "Failed to initialize %s device", row.deviceName);
        return false;
    }
    const oniutil::usb_path_text* paths = nullptr;
    std::uint32_t count = 0;
    if (oniutil::usb_enumerate(row.vendorId, row.productId, &paths, &count) != oniutil::usb_ok) {
        DRIVER_ERROR(messages_, "Failed to enumerate %s device", row.deviceName);
        // A failed enumeration counts as no boards found: the USB layer is still shut down below,
        // and initialise can still succeed with an empty list.
        count = 0;
    }
    for (std::uint32_t i = 0; i < count; ++i) {
        auto info = std::make_unique<OniDeviceInfo>(MakeDeviceInfo(row, paths[i]));
        // The index is the board's place in this enumeration, and deviceOpen later passes it to
        // VkrDevice::Initialize.
        entries_.push_back({std::move(info), static_cast<int>(i), nullptr});
    }
    if (paths != nullptr) oniutil::usb_free_list(paths);
    if (oniutil::usb_shutdown() != oniutil::usb_ok) {
        DRIVER_ERROR(messages_, "Failed to shutdown %s device", row.deviceName);
        return false;
    }
    return true;
}

oni::driver::DeviceBase* VkrDriver::deviceOpen(const char* uri, const char*)
{
    std::lock_guard lock(lock_);
    Entry* found = nullptr;
    // A record whose path did not fit has an empty URI, which names no board.
    for (Entry& entry : entries_) {
        if (uri != nullptr && uri[0] != '\0' && std::strcmp(entry.info->uri, uri) == 0) {
            found = &entry;
            break;
        }
    }
    if (found == nullptr) {
        DRIVER_ERROR(messages_, "Looking for '%s'", uri != nullptr ? uri : "");
        return nullptr;
    }
    // Opening an open board again gives the same device. No opens are counted, so the first
    // deviceClose closes it for every holder.
    if (found->device) return found->device.get();
    // OpenNI2 runs initialize with the driver folder as the current folder,
    // and the client library opens its log under the current folder when it
    // loads: loaded here, its log lands in the application's folder.
    if (!BindClientLibrary(driverFolder_, config_, messages_)) return nullptr;

    auto device = std::make_unique<VkrDevice>(*found->info, getServices(), config_, driverFolder_);
    device->ResetSensorInfo();
    // On failure the local pointer destroys the device and the entry stays empty, so a later open
    // starts afresh.
    if (device->Initialize(found->index) != ONI_STATUS_OK || device->Open() != ONI_STATUS_OK) {
        ReportOpenFailure(uri);
        return nullptr;
    }
    found->device = std::move(device);
    return found->device.get();
}

void VkrDriver::deviceClose(oni::driver::DeviceBase* device)
{
    std::unique_ptr<VkrDevice> closing;
    {
        // The lock covers only taking the device out. CloseDevice joins the capture thread and
        // runs without it, so other boards can be opened meanwhile.
        std::lock_guard lock(lock_);
        for (Entry& entry : entries_) {
            if (entry.device.get() == device) {
                closing = std::move(entry.device);
                break;
            }
        }
    }
    if (!closing) return;
    if (auto kept = CloseDevice(std::move(closing))) {
        std::lock_guard lock(lock_);
        closed_.push_back(std::move(kept));
    }
}

void VkrDriver::shutdown()
{
    std::lock_guard lock(lock_);
    // Devices go before the client library, since destroying one may still have to stop a
    // capturing stream.
    entries_.clear();
    closed_.clear();
    if (!DllApi::Destroy()) DRIVER_ERROR(messages_, "Failed to destroy DllApi");
}
