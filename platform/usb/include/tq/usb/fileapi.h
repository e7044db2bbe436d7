#pragma once

#include "tq/usb/usb_types.h"
#include "tq/win32/handles.h"

// Device files: CreateFileA on a registered interface path asks the entry's
// opener for a file object; the other calls go to that file object.
// CloseHandle (tq/win32/handles.h) closes a device file too.
namespace tq::win32 {

inline constexpr DWORD GENERIC_READ = 0x80000000;
inline constexpr DWORD GENERIC_WRITE = 0x40000000;
inline constexpr DWORD FILE_SHARE_READ = 0x1;
inline constexpr DWORD FILE_SHARE_WRITE = 0x2;
inline constexpr DWORD OPEN_EXISTING = 3;
inline constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;
inline constexpr DWORD FILE_FLAG_OVERLAPPED = 0x40000000;

// An unknown or removed path gives ERROR_FILE_NOT_FOUND; share modes are
// accepted and not enforced.
TQ_USB_API HANDLE CreateFileA(LPCSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode, void* lpSecurityAttributes,
                              DWORD dwCreationDisposition, DWORD dwFlagsAndAttributes, HANDLE hTemplateFile);
TQ_USB_API BOOL DeviceIoControl(HANDLE hDevice, DWORD dwIoControlCode, LPVOID lpInBuffer, DWORD nInBufferSize,
                                LPVOID lpOutBuffer, DWORD nOutBufferSize, LPDWORD lpBytesReturned,
                                LPOVERLAPPED lpOverlapped);
TQ_USB_API BOOL GetOverlappedResult(HANDLE hFile, LPOVERLAPPED lpOverlapped, LPDWORD lpNumberOfBytesTransferred,
                                    BOOL bWait);
TQ_USB_API BOOL CancelIo(HANDLE hFile);
TQ_USB_API BOOL CancelIoEx(HANDLE hFile, LPOVERLAPPED lpOverlapped);

}  // namespace tq::win32
