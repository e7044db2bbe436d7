/*
 * Connects OpenNI2's driver calls to the device list and the client library. Arrivals and removals
 * keep a map of descriptions by URI, and each is passed on to OpenNI2 once the map lock is free.
 * Opening looks the URI up in that map, binds the client library, finds the board's index there
 * and stores the opened device. Closing takes the device out again, and shutdown stops the events
 * before it drops the devices, the list and the library.
 */
#include "VkrDriver.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "binding/DllApi.h"
#include "device/VkrDevice.h"

namespace {

constexpr std::uint32_t kDeviceIndexes = 256;

}  // namespace

VkrDriver::VkrDriver(OniDriverServices* services, const VkrBoardConfig& config, std::string driverFolder)
    : VkrDriverBase(services, config, std::move(driverFolder)),
      deviceMessages_(config.logMasks.device, &getServices()),
      deviceList_(MakeDeviceTableRow(config))
{
}

OniStatus VkrDriver::initialize(oni::driver::DeviceConnectedCallback connected,
                                oni::driver::DeviceDisconnectedCallback disconnected,
                                oni::driver::DeviceStateChangedCallback stateChanged, void* cookie)
{
    BeginInitialize(connected, disconnected, stateChanged, cookie);

    // Registered first, so the boards present now are reported while the
    // list starts.
    if (connectedHandle_ == 0 &&
        deviceList_.ConnectedEvent().Register(&VkrDriver::OnBoardConnected, this, connectedHandle_) != 0) {
        return ONI_STATUS_ERROR;
    }
    // A handle left from an earlier call is kept, so initializing again after a failure does not
    // register twice and report each board twice.
    if (disconnectedHandle_ == 0 &&
        deviceList_.DisconnectedEvent().Register(&VkrDriver::OnBoardDisconnected, this, disconnectedHandle_) != 0) {
        return ONI_STATUS_ERROR;
    }
    return deviceList_.Initialize() == 0 ? ONI_STATUS_OK : ONI_STATUS_ERROR;
}

void VkrDriver::OnBoardConnected(const OniDeviceInfo& info, void* cookie)
{
    auto* driver = static_cast<VkrDriver*>(cookie);
    OniDeviceInfo reported;
    {
        std::lock_guard lock(driver->mapLock_);
        // A second arrival of a URI replaces the description held for it.
        reported = driver->deviceInfos_.insert_or_assign(info.uri, info).first->second;
    }
    // Called with mapLock_ released: an application that opens the board from its callback comes
    // back through deviceOpen, which takes that lock.
    driver->deviceConnected(&reported);
}

void VkrDriver::OnBoardDisconnected(const OniDeviceInfo& info, void* cookie)
{
    auto* driver = static_cast<VkrDriver*>(cookie);
    {
        std::lock_guard lock(driver->mapLock_);
        // Only the description goes. A device already open stays in openDevices_ until deviceClose
        // or shutdown, but its URI can't be opened again until the board returns.
        driver->deviceInfos_.erase(info.uri);
    }
    OniDeviceInfo reported = info;
    driver->deviceDisconnected(&reported);
}

oni::driver::DeviceBase* VkrDriver::deviceOpen(const char* uri, const char*)
{
    // Held for the whole call, so two opens of one URI can't both miss the open device below and
    // create it twice.
    std::lock_guard open(openLock_);
    OniDeviceInfo info;
    {
        std::lock_guard lock(mapLock_);
        // An empty URI (a path too long for one) names no board.
        const auto found = uri != nullptr && uri[0] != '\0' ? deviceInfos_.find(uri) : deviceInfos_.end();
        if (found == deviceInfos_.end()) {
            DRIVER_ERROR(messages_, "Looking for '%s'", uri != nullptr ? uri : "");
            return nullptr;
        }
        // Opening a URI that is already open gives the same object again.
        if (const auto opened = openDevices_.find(uri); opened != openDevices_.end()) return opened->second.get();
        info = found->second;
    }
    if (!BindClientLibrary(driverFolder_, config_, messages_)) return nullptr;
    // Set before the steps that may still fail, so shutdown destroys the library even when no
    // device was opened.
    bound_ = true;

    auto device = std::make_unique<VkrDevice>(info, getServices(), config_, driverFolder_);
    device->ResetSensorInfo();
    // Being in the map only means that the USB layer reported the board; the client library
    // numbers its devices itself, so the index is looked up at each open.
    const std::optional<std::uint32_t> index = FindDeviceIndex(uri);
    if (!index) {
        // Listed but no longer present: the board left while we looked.
        DRIVER_ERROR(messages_, "Looking for '%s'", uri);
        ReportOpenFailure(uri);
        return nullptr;
    }
    if (device->Initialize(*index) != ONI_STATUS_OK || device->Open() != ONI_STATUS_OK) {
        ReportOpenFailure(uri);
        return nullptr;
    }
    VkrDevice* opened = device.get();
    // mapLock_ was free during the slow steps above, so the USB event thread could go on updating
    // the descriptions.
    std::lock_guard lock(mapLock_);
    openDevices_.emplace(uri, std::move(device));
    return opened;
}

// Only the client library's present devices are asked, and their failures go
// to the driver's log alone: a board that leaves during the search would
// otherwise put a line per index into OpenNI2's error log.
std::optional<std::uint32_t> VkrDriver::FindDeviceIndex(const char* uri) const
{
    const DllApi* api = DllApi::Get();
    std::int32_t count = 0;
    if (const std::uint32_t result = DllApi::Call(api, &DllApi::devpipe_get_device_count, &count); result != 0) {
        DRIVER_ERROR(deviceMessages_, "Couldn't Get VKR device count %d", static_cast<int>(result));
        return std::nullopt;
    }
    // Brings the count into 0 to 256 before the loop: -1 gives 0 and no search, 3 stays 3, and 300
    // becomes 256.
    const auto present = std::min(static_cast<std::uint32_t>(std::max(count, 0)), kDeviceIndexes);
    for (std::uint32_t index = 0; index < present; ++index) {
        char path[256] = {};
        const std::uint32_t result =
            DllApi::Call(api, &DllApi::mdevpipe_get_device_path, index, path, static_cast<std::int32_t>(sizeof(path)));
        if (result != 0) {
            // One unreadable path does not end the search; the board may be at a later index.
            DRIVER_ERROR_LOG_ONLY(deviceMessages_, "Couldn't Get VKR device path %d", static_cast<int>(result));
        } else if (std::strcmp(path, uri) == 0) {
            return index;
        }
    }
    // No value rather than 0, because 0 is the index of the first device.
    return std::nullopt;
}

void VkrDriver::deviceClose(oni::driver::DeviceBase* device)
{
    std::lock_guard open(openLock_);
    // Taken out of the map under mapLock_ but closed after its release. A pointer that is not in
    // the map leaves this empty, and the call does nothing.
    std::unique_ptr<VkrDevice> closing;
    {
        std::lock_guard lock(mapLock_);
        for (auto entry = openDevices_.begin(); entry != openDevices_.end(); ++entry) {
            if (entry->second.get() == device) {
                closing = std::move(entry->second);
                openDevices_.erase(entry);
                break;
            }
        }
    }
    if (!closing) return;
    // A device that CloseDevice hands back must outlive this call, so it is kept until shutdown.
    if (auto kept = CloseDevice(std::move(closing))) closed_.push_back(std::move(kept));
}

void VkrDriver::UnregisterHandlers()
{
    if (connectedHandle_ != 0) deviceList_.ConnectedEvent().Unregister(connectedHandle_);
    if (disconnectedHandle_ != 0) deviceList_.DisconnectedEvent().Unregister(disconnectedHandle_);
    connectedHandle_ = 0;
    disconnectedHandle_ = 0;
}

void VkrDriver::shutdown()
{
    // Before the open lock: a handler running now may be calling OpenNI2,
    // whose application may be opening a device.
    UnregisterHandlers();
    std::lock_guard open(openLock_);
    std::map<std::string, std::unique_ptr<VkrDevice>> devices;
    {
        std::lock_guard lock(mapLock_);
        // Swapped out so that the devices are destroyed without holding mapLock_.
        devices.swap(openDevices_);
        deviceInfos_.clear();
    }
    for (auto& [uri, device] : devices) device->StopDefDump();
    devices.clear();
    closed_.clear();
    deviceList_.Shutdown();
    if (!bound_) return;
    // On failure bound_ stays true, so a later shutdown tries again.
    if (DllApi::Destroy()) {
        bound_ = false;
    } else {
        DRIVER_ERROR(messages_, "Failed to destroy DllApi");
    }
}
