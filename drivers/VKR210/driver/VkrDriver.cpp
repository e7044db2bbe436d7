#include "driver/VkrDriver.h"

#include <cstring>

#include "binding/DllApi.h"
#include "board/CDLLCALL.h"
#include "device/VkrDevice.h"
#include "oni_usb.h"
#include "tq/win32/module_folder.h"

namespace {

// Any address of the plug-in's own code: the driver folder is the folder of
// the file that holds it.
void DriverFolderAnchor() {}

// Copies `text` into a record field only when it fits whole.
void CopyWhole(char (&field)[ONI_MAX_STR], const char* text)
{
    if (text != nullptr && std::strlen(text) < ONI_MAX_STR) std::strcpy(field, text);
}

}  // namespace

VkrDriver::VkrDriver(OniDriverServices* services, const VkrBoardConfig& config)
    : DriverBase(services),
      config_(config),
      driverFolder_(tq::win32::module_folder_of(reinterpret_cast<const void*>(&DriverFolderAnchor))),
      messages_(config.logMasks.driver, &getServices()),
      logWriter_(getServices())
{
}

VkrDriver::~VkrDriver()
{
    if (logWriter_.IsRegistered()) logWriter_.Unregister();
}

OniStatus VkrDriver::initialize(oni::driver::DeviceConnectedCallback connected,
                                oni::driver::DeviceDisconnectedCallback disconnected,
                                oni::driver::DeviceStateChangedCallback stateChanged, void* cookie)
{
    DriverBase::initialize(connected, disconnected, stateChanged, cookie);
    xnLogSetMaskMinSeverity(XN_LOG_MASK_ALL, XN_LOG_VERBOSE);
    if (!logWriter_.IsRegistered()) logWriter_.Register();

    std::lock_guard lock(lock_);
    const DeviceTableRow rows[] = {MakeDeviceTableRow(config_)};
    for (const DeviceTableRow& row : rows) {
        if (!ListBoards(row)) return ONI_STATUS_ERROR;
        for (Entry& entry : entries_) deviceConnected(entry.info.get());
    }
    return ONI_STATUS_OK;
}

// OpenNI2 runs initialize with the driver folder as the current folder, so
// the client library, which opens its log under the current folder when it
// loads, is loaded at the first open instead, in the application's folder.
bool VkrDriver::CreateDllApi()
{
    if (DllApi::Get() != nullptr) return true;
    if (!DllApi::Create(driverFolder_, config_)) {
        DRIVER_ERROR(messages_, "Failed to create DllApi");
        return false;
    }
    CDLLCALL::LoadLogSettings(driverFolder_, config_);
    return true;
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
        count = 0;
    }
    for (std::uint32_t i = 0; i < count; ++i) {
        auto info = std::make_unique<OniDeviceInfo>();
        std::memset(info.get(), 0, sizeof(OniDeviceInfo));
        CopyWhole(info->uri, paths[i]);
        CopyWhole(info->vendor, row.vendorName);
        CopyWhole(info->name, row.deviceName);
        info->usbVendorId = row.vendorId;
        info->usbProductId = row.productId;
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
    if (found->device) return found->device.get();
    if (!CreateDllApi()) return nullptr;

    auto device = std::make_unique<VkrDevice>(found->info.get(), getServices(), config_, driverFolder_);
    device->ResetSensorInfo();
    if (device->Initialize(found->index) != ONI_STATUS_OK || device->Open() != ONI_STATUS_OK) return nullptr;
    found->device = std::move(device);
    return found->device.get();
}

void VkrDriver::deviceClose(oni::driver::DeviceBase* device)
{
    std::unique_ptr<VkrDevice> closing;
    {
        std::lock_guard lock(lock_);
        for (Entry& entry : entries_) {
            if (entry.device.get() == device) {
                closing = std::move(entry.device);
                break;
            }
        }
    }
    if (!closing) return;
    closing->StopStream();
    closing->StopDefDump();
    // OpenNI2 closes a device without destroying its stream first and later
    // stops that stream (at its destruction or at shutdown) without asking
    // the device: such a device is kept, stopped and with its board closed,
    // until the driver shuts down.
    if (closing->HasStream()) {
        std::lock_guard lock(lock_);
        closed_.push_back(std::move(closing));
    }
}

void VkrDriver::shutdown()
{
    std::lock_guard lock(lock_);
    entries_.clear();
    closed_.clear();
    if (!DllApi::Destroy()) DRIVER_ERROR(messages_, "Failed to destroy DllApi");
}
