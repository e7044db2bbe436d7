/*
 * Helpers for the start and end of a device's life: a board is described when it is listed, the
 * client library is bound before its device is made, and CloseDevice ends it. The caller must keep
 * a device that CloseDevice hands back.
 */
#include "driver/DriverSupport.h"

#include <cstring>

#include "binding/DllApi.h"
#include "board/CDLLCALL.h"
#include "device/VkrDevice.h"
#include "tq/win32/module_folder.h"

namespace {

// Any address of the plug-in's own code: the driver folder is the folder of
// the file that holds it.
void DriverFolderAnchor() {}

// Leaves the field untouched when the text is null or too long, so the field must be zeroed
// beforehand. ONI_MAX_STR - 1 characters still fit, with the last byte for the terminator.
void CopyWhole(char (&field)[ONI_MAX_STR], const char* text)
{
    if (text != nullptr && std::strlen(text) < ONI_MAX_STR) std::strcpy(field, text);
}

}  // namespace

std::string VkrDriverFolder()
{
    return tq::win32::module_folder_of(reinterpret_cast<const void*>(&DriverFolderAnchor));
}

OniDeviceInfo MakeDeviceInfo(const DeviceTableRow& row, const char* path)
{
    OniDeviceInfo info;
    std::memset(&info, 0, sizeof(info));
    CopyWhole(info.uri, path);
    CopyWhole(info.vendor, row.vendorName);
    CopyWhole(info.name, row.deviceName);
    info.usbVendorId = row.vendorId;
    info.usbProductId = row.productId;
    return info;
}

bool BindClientLibrary(const std::string& driverFolder, const VkrBoardConfig& config, const DriverMessages& messages)
{
    // Nothing is locked here; VkrDriver::deviceOpen calls this under its own lock.
    if (DllApi::Get() != nullptr) return true;
    std::string loadFailure;
    if (!DllApi::Create(driverFolder, config, &loadFailure)) {
        if (loadFailure.empty()) {
            DRIVER_ERROR(messages, "Failed to create DllApi");
        } else {
            DRIVER_ERROR(messages, "Failed to create DllApi (%s)", loadFailure.c_str());
        }
        return false;
    }
    CDLLCALL::LoadLogSettings(driverFolder, config);
    return true;
}

std::unique_ptr<VkrDevice> CloseDevice(std::unique_ptr<VkrDevice> device)
{
    // The capture thread is joined first, so it is no longer running when the dump and the board
    // are closed.
    device->StopStream();
    device->StopDefDump();
    if (!device->HasStream()) device.reset();
    return device;
}
