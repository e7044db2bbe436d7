/*
 * Declares the WinUSB calls in the shape callers know from Windows, with the constants and
 * structures that go with them. A file handle from CreateFileA goes into WinUsb_Initialize, which
 * gives an interface handle for the queries, policies and transfers, and WinUsb_Free ends its use.
 * The structures mirror the descriptors and setup packet in usb_types.h but use Win32 types and
 * other numeric codes, so values need translating between the two.
 */
#pragma once

#include <string>

#include "tq/usb/usb_types.h"
#include "tq/win32/handles.h"

// The WinUSB calls the KITE and LYNX transports make, on files of WinUSB
// interface classes, synchronous (a non-null OVERLAPPED gives
// ERROR_NOT_SUPPORTED). All files of one device share one backend handle
// and one claim of interface 0.
namespace tq::win32 {

using WINUSB_INTERFACE_HANDLE = void*;
using PWINUSB_INTERFACE_HANDLE = WINUSB_INTERFACE_HANDLE*;

// The values run from 0 to 3 in the order of tq::usb::transfer_type and of the USB endpoint
// attribute bits, so reordering either enum breaks that match.
enum USBD_PIPE_TYPE { UsbdPipeTypeControl, UsbdPipeTypeIsochronous, UsbdPipeTypeBulk, UsbdPipeTypeInterrupt };

struct WINUSB_PIPE_INFORMATION {
  USBD_PIPE_TYPE PipeType;
  UCHAR PipeId;
  USHORT MaximumPacketSize;
  UCHAR Interval;
};

// Two bytes come before three 16-bit fields, so natural alignment already gives the 8-byte USB
// setup packet: Value at offset 2, Index at 4, Length at 6.
struct WINUSB_SETUP_PACKET {
  UCHAR RequestType;
  UCHAR Request;
  USHORT Value;
  USHORT Index;
  USHORT Length;
};

#pragma pack(push, 1)
struct USB_INTERFACE_DESCRIPTOR {
  UCHAR bLength;
  UCHAR bDescriptorType;
  UCHAR bInterfaceNumber;
  UCHAR bAlternateSetting;
  UCHAR bNumEndpoints;
  UCHAR bInterfaceClass;
  UCHAR bInterfaceSubClass;
  UCHAR bInterfaceProtocol;
  UCHAR iInterface;
};
#pragma pack(pop)

// WinUsb_QueryDeviceInformation
inline constexpr ULONG DEVICE_SPEED = 0x01;
// These codes start at 1 while usb_speed starts at 0: high speed is 3 here and 2 there, so a plain
// cast gives the wrong speed.
inline constexpr UCHAR LowSpeed = 0x01;
inline constexpr UCHAR FullSpeed = 0x02;
inline constexpr UCHAR HighSpeed = 0x03;

// Pipe policies (WinUsb_SetPipePolicy); only PIPE_TRANSFER_TIMEOUT acts.
inline constexpr ULONG SHORT_PACKET_TERMINATE = 0x01;
inline constexpr ULONG AUTO_CLEAR_STALL = 0x02;
inline constexpr ULONG PIPE_TRANSFER_TIMEOUT = 0x03;
inline constexpr ULONG IGNORE_SHORT_PACKETS = 0x04;
inline constexpr ULONG ALLOW_PARTIAL_READS = 0x05;
inline constexpr ULONG AUTO_FLUSH = 0x06;
inline constexpr ULONG RAW_IO = 0x07;
inline constexpr ULONG MAXIMUM_TRANSFER_SIZE = 0x08;
inline constexpr ULONG RESET_PIPE_ON_RESUME = 0x09;
// Power policies (WinUsb_SetPowerPolicy), stored.
inline constexpr ULONG AUTO_SUSPEND = 0x81;
inline constexpr ULONG SUSPEND_DELAY = 0x83;

// Takes the file handle; the other WinUsb_ calls take the interface handle stored through the
// second argument.
TQ_USB_API BOOL WinUsb_Initialize(HANDLE DeviceHandle, PWINUSB_INTERFACE_HANDLE InterfaceHandle);
TQ_USB_API BOOL WinUsb_Free(WINUSB_INTERFACE_HANDLE InterfaceHandle);
TQ_USB_API BOOL WinUsb_QueryDeviceInformation(WINUSB_INTERFACE_HANDLE InterfaceHandle, ULONG InformationType,
                                              PULONG BufferLength, PVOID Buffer);
TQ_USB_API BOOL WinUsb_QueryInterfaceSettings(WINUSB_INTERFACE_HANDLE InterfaceHandle, UCHAR AlternateInterfaceNumber,
                                              USB_INTERFACE_DESCRIPTOR* UsbAltInterfaceDescriptor);
// PipeIndex is a position in the interface's endpoint list, not an address. The address comes back
// in PipeId, with bit 7 set for IN, and is what the pipe calls expect.
TQ_USB_API BOOL WinUsb_QueryPipe(WINUSB_INTERFACE_HANDLE InterfaceHandle, UCHAR AlternateInterfaceNumber,
                                 UCHAR PipeIndex, WINUSB_PIPE_INFORMATION* PipeInformation);
TQ_USB_API BOOL WinUsb_ControlTransfer(WINUSB_INTERFACE_HANDLE InterfaceHandle, WINUSB_SETUP_PACKET SetupPacket,
                                       PUCHAR Buffer, ULONG BufferLength, PULONG LengthTransferred,
                                       LPOVERLAPPED Overlapped);
TQ_USB_API BOOL WinUsb_SetPipePolicy(WINUSB_INTERFACE_HANDLE InterfaceHandle, UCHAR PipeID, ULONG PolicyType,
                                     ULONG ValueLength, PVOID Value);
TQ_USB_API BOOL WinUsb_SetPowerPolicy(WINUSB_INTERFACE_HANDLE InterfaceHandle, ULONG PolicyType, ULONG ValueLength,
                                      PVOID Value);
TQ_USB_API BOOL WinUsb_ReadPipe(WINUSB_INTERFACE_HANDLE InterfaceHandle, UCHAR PipeID, PUCHAR Buffer,
                                ULONG BufferLength, PULONG LengthTransferred, LPOVERLAPPED Overlapped);
TQ_USB_API BOOL WinUsb_WritePipe(WINUSB_INTERFACE_HANDLE InterfaceHandle, UCHAR PipeID, PUCHAR Buffer,
                                 ULONG BufferLength, PULONG LengthTransferred, LPOVERLAPPED Overlapped);
TQ_USB_API BOOL WinUsb_ResetPipe(WINUSB_INTERFACE_HANDLE InterfaceHandle, UCHAR PipeID);

}  // namespace tq::win32

namespace tq::usb {

// The "ProductVersion" text of "winusb.dll": libusb's version as
// "major.minor.micro.nano", or "sim" when only the simulated bus runs.
TQ_USB_API std::string winusb_product_version();

}  // namespace tq::usb
