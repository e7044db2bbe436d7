#pragma once

#include <cstddef>
#include <cstdint>

#include "tq/win32/guid.h"

// The USB device listing and connect events of OpenNI2's utility layer, over
// the device registry of platform/usb. Static and hidden like the rest of
// oniutil: each plug-in carries its own copy (its own use count, interface
// GUID and registrations), while the registry underneath is process-wide, so
// a path listed here is the path SetupAPI, CreateFileA and the client
// library's device index give for the same board.
//
// Listing and event registration reach the registry through SetupAPI and
// the interface subscription, so the first of them for a driver-host class
// starts the driver host, which binds the boards present before the call
// returns. Every function may be called from any thread, also from inside a
// connectivity callback.
namespace oniutil {

// 0 on success; the layer's own failures below.
using usb_status = std::uint32_t;
inline constexpr usb_status usb_ok = 0;
inline constexpr usb_status usb_null_input = 0x10004;
inline constexpr usb_status usb_alloc_failed = 0x20001;
inline constexpr usb_status usb_not_initialized = 0x30001;
inline constexpr usb_status usb_unknown_registration = 0x30002;
inline constexpr usb_status usb_enumeration_failed = 0x30003;
inline constexpr usb_status usb_start_failed = 0x30004;  // platform/usb could not start
inline constexpr usb_status usb_registration_failed = 0x30005;

// A listed path: the registry's text, NUL-terminated. A present interface
// whose path does not fit is left out of the listing (with a warning in the
// log) rather than cut, since a cut path names no board.
inline constexpr std::size_t usb_path_size = 260;
using usb_path_text = char[usb_path_size];

enum usb_event_type : std::uint32_t {
  usb_device_connected = 0,     // a matching interface arrived
  usb_device_disconnected = 1,  // a matching interface has left
};

struct usb_event_args {
  const char* device_path;  // valid for the call only
  usb_event_type event_type;
};

using usb_event_callback = void (*)(const usb_event_args* args, void* cookie);

struct usb_registration;
using usb_connectivity_handle = usb_registration*;

// Counted: the first usb_init starts platform/usb; listing and registering
// need at least one usb_init not yet matched by usb_shutdown. usb_shutdown
// without a usb_init gives usb_not_initialized. Registrations outlive the
// count: they end only with usb_unregister_connectivity.
usb_status usb_init();
usb_status usb_shutdown();

// The interface class that listing and registration look in from now on.
// Null returns to the default: the class the registry binds the listed
// vendor and product ids to.
void usb_set_interface_guid(const tq::win32::GUID* guid);

// The paths of the present interfaces of the interface class with the
// vendor and product id, in the registry's order: an interface matches when
// its path's device segment, `\\?\usb#<here>#...`, is "vid_%04x&pid_%04x"
// in any case (ids elsewhere in the path, as in a serial, do not count). On
// success *paths is an array of *count entries (null when none), freed with
// usb_free_list.
usb_status usb_enumerate(std::uint16_t vendor_id, std::uint16_t product_id, const usb_path_text** paths,
                         std::uint32_t* count);
void usb_free_list(const usb_path_text* paths);

// Calls `callback` on platform/usb's event thread, in the order things
// happened, with usb_device_connected for each matching interface (as for
// usb_enumerate) that arrives after this call and usb_device_disconnected
// for each that leaves. The callback may list and open devices.
usb_status usb_register_connectivity(std::uint16_t vendor_id, std::uint16_t product_id, usb_event_callback callback,
                                     void* cookie, usb_connectivity_handle* handle);
// Waits for a running callback of the registration, unless called from
// inside it; no callback of it starts afterwards. An unknown or already
// unregistered handle gives usb_unknown_registration.
usb_status usb_unregister_connectivity(usb_connectivity_handle handle);

}  // namespace oniutil
