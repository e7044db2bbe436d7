#pragma once

#include "oni_usb.h"

// The calls the device list makes into OpenNI2's USB layer, gathered so that
// the list's own unit test can make one of them fail; the driver always uses
// kOniUsbLayer.
struct VkrUsbLayer
{
    oniutil::usb_status (*init)();
    oniutil::usb_status (*shutdown)();
    void (*setInterfaceGuid)(const tq::win32::GUID* guid);
    oniutil::usb_status (*registerConnectivity)(std::uint16_t vendorId, std::uint16_t productId,
                                                oniutil::usb_event_callback callback, void* cookie,
                                                oniutil::usb_connectivity_handle* handle);
    oniutil::usb_status (*unregisterConnectivity)(oniutil::usb_connectivity_handle handle);
    oniutil::usb_status (*enumerate)(std::uint16_t vendorId, std::uint16_t productId,
                                     const oniutil::usb_path_text** paths, std::uint32_t* count);
    void (*freeList)(const oniutil::usb_path_text* paths);
};

inline constexpr VkrUsbLayer kOniUsbLayer{
    oniutil::usb_init,
    oniutil::usb_shutdown,
    oniutil::usb_set_interface_guid,
    oniutil::usb_register_connectivity,
    oniutil::usb_unregister_connectivity,
    oniutil::usb_enumerate,
    oniutil::usb_free_list,
};
