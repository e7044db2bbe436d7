#pragma once

#include "tq/usb/interface_classes.h"
#include "tq/win32/guid.h"

// What identifies a KITE board on the bus: its device interface class and
// the vendor/product part of its instance id (compared lower-cased).
inline constexpr tq::win32::GUID kKiteInterfaceGuid = tq::usb::kite_interface_guid;
inline constexpr const char* kKiteInstanceIdPattern = "usb\\vid_7e2b&pid_01b1";
