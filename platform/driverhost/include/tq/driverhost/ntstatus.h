#pragma once

#include <cstdint>

#define TQ_DRIVERHOST_API __attribute__((visibility("default")))

// The kernel status values the driver host and the drivers it runs use, and
// their Win32 codes as Windows maps them for a caller of DeviceIoControl.
namespace tq::win32 {

using NTSTATUS = std::int32_t;

inline constexpr NTSTATUS STATUS_SUCCESS = 0;
inline constexpr NTSTATUS STATUS_PENDING = 0x103;
inline constexpr NTSTATUS STATUS_DEVICE_BUSY = static_cast<NTSTATUS>(0x80000011);
inline constexpr NTSTATUS STATUS_UNSUCCESSFUL = static_cast<NTSTATUS>(0xC0000001);
inline constexpr NTSTATUS STATUS_ACCESS_VIOLATION = static_cast<NTSTATUS>(0xC0000005);
inline constexpr NTSTATUS STATUS_NO_SUCH_DEVICE = static_cast<NTSTATUS>(0xC000000E);
inline constexpr NTSTATUS STATUS_INVALID_DEVICE_REQUEST = static_cast<NTSTATUS>(0xC0000010);
inline constexpr NTSTATUS STATUS_ACCESS_DENIED = static_cast<NTSTATUS>(0xC0000022);
inline constexpr NTSTATUS STATUS_BUFFER_TOO_SMALL = static_cast<NTSTATUS>(0xC0000023);
inline constexpr NTSTATUS STATUS_SECTION_NOT_EXTENDED = static_cast<NTSTATUS>(0xC0000087);
inline constexpr NTSTATUS STATUS_DEVICE_NOT_READY = static_cast<NTSTATUS>(0xC00000A3);
inline constexpr NTSTATUS STATUS_INSUFFICIENT_RESOURCES = static_cast<NTSTATUS>(0xC000009A);
inline constexpr NTSTATUS STATUS_IO_TIMEOUT = static_cast<NTSTATUS>(0xC00000B5);
inline constexpr NTSTATUS STATUS_DEVICE_ALREADY_ATTACHED = static_cast<NTSTATUS>(0xC0000108);
inline constexpr NTSTATUS STATUS_CANCELLED = static_cast<NTSTATUS>(0xC0000120);
inline constexpr NTSTATUS STATUS_DLL_INIT_FAILED = static_cast<NTSTATUS>(0xC0000142);
inline constexpr NTSTATUS STATUS_DRIVER_INTERNAL_ERROR = static_cast<NTSTATUS>(0xC0000183);
inline constexpr NTSTATUS STATUS_INVALID_DEVICE_STATE = static_cast<NTSTATUS>(0xC0000184);

constexpr bool NT_SUCCESS(NTSTATUS status) { return status >= 0; }

}  // namespace tq::win32

namespace tq::driverhost {

// 0→0, 0x103→997, 0x80000011→170, 0xC0000005→998, 0xC0000022→5, 0xC0000010→1, 0xC0000023→122,
// 0xC0000087→14, 0xC00000A3→21, 0xC00000B5→121, 0xC0000108→2404,
// 0xC0000120→995, 0xC0000142→1114, 0xC0000183→1117, 0xC0000184→22,
// any other→317 (no text for the message).
TQ_DRIVERHOST_API std::uint32_t win32_error_of(tq::win32::NTSTATUS status);

}  // namespace tq::driverhost
