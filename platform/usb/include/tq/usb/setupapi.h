#pragma once

#include "tq/usb/usb_types.h"
#include "tq/win32/guid.h"
#include "tq/win32/handles.h"
#include "tq/win32/windows_types.h"

// SetupAPI over the device registry, with the ANSI signatures and last-error
// codes of Windows. A device information set is a snapshot of the registry.
namespace tq::win32 {

using HDEVINFO = void*;

inline constexpr DWORD DIGCF_DEFAULT = 0x01;
inline constexpr DWORD DIGCF_PRESENT = 0x02;
inline constexpr DWORD DIGCF_ALLCLASSES = 0x04;
inline constexpr DWORD DIGCF_PROFILE = 0x08;
inline constexpr DWORD DIGCF_DEVICEINTERFACE = 0x10;

struct SP_DEVINFO_DATA {
  DWORD cbSize;
  GUID ClassGuid;
  DWORD DevInst;
  ULONG_PTR Reserved;
};

struct SP_DEVICE_INTERFACE_DATA {
  DWORD cbSize;
  GUID InterfaceClassGuid;
  DWORD Flags;
  ULONG_PTR Reserved;
};

struct SP_DEVICE_INTERFACE_DETAIL_DATA_A {
  DWORD cbSize;  // sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A), 8
  CHAR DevicePath[1];
};

inline constexpr DWORD SPINT_ACTIVE = 0x1;

// Class GUID, optional enumerator (compared with the instance id without
// regard to case, as a prefix), hwndParent ignored. INVALID_HANDLE_VALUE
// with ERROR_INVALID_PARAMETER for bad flags.
TQ_USB_API HDEVINFO SetupDiGetClassDevsA(const GUID* ClassGuid, PCSTR Enumerator, HWND hwndParent, DWORD Flags);
TQ_USB_API BOOL SetupDiEnumDeviceInterfaces(HDEVINFO DeviceInfoSet, SP_DEVINFO_DATA* DeviceInfoData,
                                            const GUID* InterfaceClassGuid, DWORD MemberIndex,
                                            SP_DEVICE_INTERFACE_DATA* DeviceInterfaceData);
TQ_USB_API BOOL SetupDiEnumDeviceInfo(HDEVINFO DeviceInfoSet, DWORD MemberIndex, SP_DEVINFO_DATA* DeviceInfoData);
TQ_USB_API BOOL SetupDiGetDeviceInterfaceDetailA(HDEVINFO DeviceInfoSet, SP_DEVICE_INTERFACE_DATA* DeviceInterfaceData,
                                                 SP_DEVICE_INTERFACE_DETAIL_DATA_A* DeviceInterfaceDetailData,
                                                 DWORD DeviceInterfaceDetailDataSize, DWORD* RequiredSize,
                                                 SP_DEVINFO_DATA* DeviceInfoData);
TQ_USB_API BOOL SetupDiGetDeviceInstanceIdA(HDEVINFO DeviceInfoSet, SP_DEVINFO_DATA* DeviceInfoData,
                                            PSTR DeviceInstanceId, DWORD DeviceInstanceIdSize, DWORD* RequiredSize);
TQ_USB_API BOOL SetupDiDestroyDeviceInfoList(HDEVINFO DeviceInfoSet);

// Destroys a device information set on every path out of a scope.
class DeviceInfoSet {
 public:
  explicit DeviceInfoSet(HDEVINFO set) : set_(set) {}
  ~DeviceInfoSet() {
    if (valid()) SetupDiDestroyDeviceInfoList(set_);
  }
  DeviceInfoSet(const DeviceInfoSet&) = delete;
  DeviceInfoSet& operator=(const DeviceInfoSet&) = delete;
  bool valid() const { return set_ != INVALID_HANDLE_VALUE && set_ != nullptr; }
  HDEVINFO get() const { return set_; }

 private:
  HDEVINFO set_;
};

}  // namespace tq::win32
