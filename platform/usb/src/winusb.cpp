/*
 * Implements the WinUsb_* calls on top of the device handles of tq::usb. WinUsb_Initialize turns a
 * file handle into an entry of a process-wide table; the other calls look that entry up by its
 * handle value, check their arguments, and then use the file's device handle, its descriptors or
 * the stored policies. Failures are reported in the Win32 way, as FALSE with the reason in the
 * last error. One mutex guards the table and another guards the policies of an interface;
 * transfers run with neither held, so a blocked pipe does not stop calls on other threads.
 */
#include "tq/usb/winusb.h"

#include <cstring>
#include <map>
#include <mutex>

#include "call_faults.h"
#include "winusb_file.h"

namespace tq::win32 {
namespace {

using tq::usb::transfer_result;
using tq::usb::transfer_status;

// The state one WinUsb_Initialize gives: pipe and power policies over the
// file's shared device handle.
struct winusb_interface {
  std::shared_ptr<tq::usb::winusb_file> file;
  std::mutex mutex;
  // Keyed by pipe address, then by policy type, with the value kept as the raw bytes the caller
  // passed. Key 0 is the control pipe.
  std::map<UCHAR, std::map<ULONG, std::vector<UCHAR>>> pipe_policies;
  std::map<ULONG, std::vector<UCHAR>> power_policies;

  // PIPE_TRANSFER_TIMEOUT in ms; WinUSB's defaults are 5 s on the control
  // pipe and none elsewhere.
  tq::clock::duration timeout(UCHAR pipe) {
    std::lock_guard lock(mutex);
    const auto policies = pipe_policies.find(pipe);
    if (policies != pipe_policies.end()) {
      const auto value = policies->second.find(PIPE_TRANSFER_TIMEOUT);
      if (value != policies->second.end()) {
        ULONG ms = 0;
        // The copy reads sizeof(ULONG) bytes without checking the length: WinUsb_SetPipePolicy
        // refuses any other length for this policy, and it must go on doing so.
        std::memcpy(&ms, value->second.data(), sizeof ms);
        return std::chrono::milliseconds(ms);
      }
    }
    // Reached when the pipe has no stored timeout. A stored 0 returns above instead, so it turns
    // the control pipe's 5 s into the same zero that means no limit on the other pipes.
    return pipe == 0 ? std::chrono::seconds(5) : tq::clock::duration::zero();
  }

  // Matches the whole address, direction bit included, so 0x81 and 0x01 are different pipes. The
  // result points into the device's descriptors; callers keep their reference to the interface
  // while they use it.
  const tq::usb::endpoint_descriptor* endpoint(UCHAR pipe) const {
    for (const auto& e : file->entry().device->descriptors().endpoints) {
      if (e.address == pipe) return &e;
    }
    return nullptr;
  }
};

struct interface_table {
  std::mutex mutex;
  std::map<std::uintptr_t, std::shared_ptr<winusb_interface>> interfaces;
  // Counts up and does not take back freed values, so a stale handle is reported as invalid
  // instead of reaching a newer interface.
  std::uintptr_t next = 0x10000;
};

// The table is created on first use and deliberately not destroyed, so calls made while statics
// are torn down still find a live map and mutex.
interface_table& table() {
  static auto* instance = new interface_table;
  return *instance;
}

// Returns a shared reference, so a WinUsb_Free on another thread removes the table entry but
// cannot destroy the interface under a call that is still running. On null the last error is
// already set, and callers just return FALSE.
std::shared_ptr<winusb_interface> interface_of(WINUSB_INTERFACE_HANDLE handle) {
  auto& t = table();
  std::lock_guard lock(t.mutex);
  const auto found = t.interfaces.find(reinterpret_cast<std::uintptr_t>(handle));
  if (found != t.interfaces.end()) return found->second;
  SetLastError(ERROR_INVALID_HANDLE);
  return nullptr;
}

BOOL fail_with(DWORD error) {
  SetLastError(error);
  return FALSE;
}

// Callers return FALSE straight after a true result and set no error of their own.
bool fails(const tq::usb::winusb_file& file, tq::usb::platform_call call) {
  return tq::usb::call_fails(file.entry().path, call);
}

// The count is stored before the status is looked at, so a transfer that fails after moving 3
// bytes still reports 3 next to its error.
BOOL finish(const transfer_result& result, PULONG transferred) {
  if (transferred != nullptr) *transferred = static_cast<ULONG>(result.transferred);
  if (result.ok()) return TRUE;
  return fail_with(tq::usb::win32_error(result.status));
}

// Copies the bytes, so the caller's buffer is not needed after the return, and a second value for
// the same type replaces the first. The caller must hold the interface's mutex.
BOOL store_policy(std::map<ULONG, std::vector<UCHAR>>& policies, ULONG type, ULONG length, PVOID value) {
  if (value == nullptr || length == 0) return fail_with(ERROR_INVALID_PARAMETER);
  const auto* bytes = static_cast<const UCHAR*>(value);
  policies[type].assign(bytes, bytes + length);
  return TRUE;
}

// Common body of WinUsb_ReadPipe and WinUsb_WritePipe. The count is zeroed first, so each early
// failure leaves 0 there and not an old value.
BOOL pipe_transfer(WINUSB_INTERFACE_HANDLE handle, UCHAR pipe, bool read, PUCHAR buffer, ULONG length,
                   PULONG transferred, LPOVERLAPPED overlapped) {
  if (transferred != nullptr) *transferred = 0;
  const auto i = interface_of(handle);
  if (i == nullptr) return FALSE;
  // The transfer below finishes inside this call, so a request for overlapped completion is
  // refused rather than quietly run as a blocking one.
  if (overlapped != nullptr) return fail_with(ERROR_NOT_SUPPORTED);
  const auto* endpoint = i->endpoint(pipe);
  // The direction has to fit the call: a write to 0x81, an IN pipe, is refused here and does not
  // reach the device. A null buffer passes only with length 0.
  if (endpoint == nullptr || endpoint->is_in() != read || (buffer == nullptr && length != 0)) {
    return fail_with(ERROR_INVALID_PARAMETER);
  }
  // The local reference `i` keeps the file and its device handle alive for as long as the transfer
  // blocks.
  return finish(i->file->handle()->transfer(pipe, {buffer, length}, i->timeout(pipe)), transferred);
}

}  // namespace

BOOL WinUsb_Initialize(HANDLE DeviceHandle, PWINUSB_INTERFACE_HANDLE InterfaceHandle) {
  auto file = lookup_handle_as<tq::usb::winusb_file>(DeviceHandle);
  if (file == nullptr) return fail_with(ERROR_INVALID_HANDLE);
  if (InterfaceHandle == nullptr) return fail_with(ERROR_INVALID_PARAMETER);
  // Checked before anything enters the table, so a failure here leaves no entry to free and
  // *InterfaceHandle untouched.
  if (fails(*file, tq::usb::platform_call::winusb_initialize)) return FALSE;
  auto i = std::make_shared<winusb_interface>();
  // The interface owns a share of the file, so the file object lives at least as long as this
  // table entry.
  i->file = std::move(file);
  auto& t = table();
  std::lock_guard lock(t.mutex);
  // The first handle is 0x10000, the next 0x10004. Two calls on one file give two interfaces with
  // separate policies over the same device handle.
  const std::uintptr_t value = t.next;
  t.next += 4;
  t.interfaces.emplace(value, std::move(i));
  *InterfaceHandle = reinterpret_cast<WINUSB_INTERFACE_HANDLE>(value);
  return TRUE;
}

// Drops the table's reference only; a call already running on the interface keeps its own. A null
// or already freed handle erases nothing and gives ERROR_INVALID_HANDLE.
BOOL WinUsb_Free(WINUSB_INTERFACE_HANDLE InterfaceHandle) {
  auto& t = table();
  std::lock_guard lock(t.mutex);
  if (t.interfaces.erase(reinterpret_cast<std::uintptr_t>(InterfaceHandle)) == 0)
    return fail_with(ERROR_INVALID_HANDLE);
  return TRUE;
}

BOOL WinUsb_QueryDeviceInformation(WINUSB_INTERFACE_HANDLE InterfaceHandle, ULONG InformationType, PULONG BufferLength,
                                   PVOID Buffer) {
  const auto i = interface_of(InterfaceHandle);
  if (i == nullptr) return FALSE;
  if (InformationType != DEVICE_SPEED || BufferLength == nullptr) return fail_with(ERROR_INVALID_PARAMETER);
  // A null buffer or a length of 0 works as a size query: the call fails, but *BufferLength then
  // holds the one byte needed.
  if (*BufferLength < 1 || Buffer == nullptr) {
    *BufferLength = 1;
    return fail_with(ERROR_INSUFFICIENT_BUFFER);
  }
  // High is the starting value because both high and super speed devices report it; only low and
  // full speed replace it below.
  UCHAR speed = HighSpeed;
  switch (i->file->entry().device->descriptors().speed) {
    case tq::usb::usb_speed::low:
      speed = LowSpeed;
      break;
    case tq::usb::usb_speed::full:
      speed = FullSpeed;
      break;
    case tq::usb::usb_speed::high:
    case tq::usb::usb_speed::super:
      break;
  }
  *static_cast<UCHAR*>(Buffer) = speed;
  *BufferLength = 1;
  return TRUE;
}

BOOL WinUsb_QueryInterfaceSettings(WINUSB_INTERFACE_HANDLE InterfaceHandle, UCHAR AlternateInterfaceNumber,
                                   USB_INTERFACE_DESCRIPTOR* UsbAltInterfaceDescriptor) {
  const auto i = interface_of(InterfaceHandle);
  if (i == nullptr) return FALSE;
  if (UsbAltInterfaceDescriptor == nullptr) return fail_with(ERROR_INVALID_PARAMETER);
  if (fails(*i->file, tq::usb::platform_call::query_interface_settings)) return FALSE;
  // Alternate setting 0 is the only one offered. This error is what ends a caller's loop over the
  // settings.
  if (AlternateInterfaceNumber != 0) return fail_with(ERROR_NO_MORE_ITEMS);
  const auto& d = i->file->entry().device->descriptors();
  *UsbAltInterfaceDescriptor = {
      9, 4, 0, 0, static_cast<UCHAR>(d.endpoints.size()), d.interface_class, d.interface_subclass, d.interface_protocol,
      0};
  return TRUE;
}

BOOL WinUsb_QueryPipe(WINUSB_INTERFACE_HANDLE InterfaceHandle, UCHAR AlternateInterfaceNumber, UCHAR PipeIndex,
                      WINUSB_PIPE_INFORMATION* PipeInformation) {
  const auto i = interface_of(InterfaceHandle);
  if (i == nullptr) return FALSE;
  if (PipeInformation == nullptr) return fail_with(ERROR_INVALID_PARAMETER);
  const auto& endpoints = i->file->entry().device->descriptors().endpoints;
  // PipeIndex is a position in the endpoint list, not a pipe address: with two endpoints 0 and 1
  // succeed, and 2 ends the enumeration.
  if (AlternateInterfaceNumber != 0 || PipeIndex >= endpoints.size()) return fail_with(ERROR_NO_MORE_ITEMS);
  // The cast below relies on the endpoint type having the same numeric values as USBD_PIPE_TYPE.
  const auto& e = endpoints[PipeIndex];
  *PipeInformation = {static_cast<USBD_PIPE_TYPE>(e.type), e.address, e.max_packet_size, e.interval};
  return TRUE;
}

BOOL WinUsb_ControlTransfer(WINUSB_INTERFACE_HANDLE InterfaceHandle, WINUSB_SETUP_PACKET SetupPacket, PUCHAR Buffer,
                            ULONG BufferLength, PULONG LengthTransferred, LPOVERLAPPED Overlapped) {
  if (LengthTransferred != nullptr) *LengthTransferred = 0;
  const auto i = interface_of(InterfaceHandle);
  if (i == nullptr) return FALSE;
  if (Overlapped != nullptr) return fail_with(ERROR_NOT_SUPPORTED);
  if (Buffer == nullptr && BufferLength != 0) return fail_with(ERROR_INVALID_PARAMETER);
  const tq::usb::setup_packet setup{SetupPacket.RequestType, SetupPacket.Request, SetupPacket.Value, SetupPacket.Index,
                                    SetupPacket.Length};
  // The data stage is bounded by the caller's buffer as well as by the setup packet: a 64-byte
  // buffer with Length 4 gives 4 bytes, and a 2-byte buffer with Length 4 gives 2.
  const std::size_t stage = std::min<std::size_t>(BufferLength, SetupPacket.Length);
  return finish(i->file->handle()->control(setup, {Buffer, stage}, i->timeout(0)), LengthTransferred);
}

BOOL WinUsb_SetPipePolicy(WINUSB_INTERFACE_HANDLE InterfaceHandle, UCHAR PipeID, ULONG PolicyType, ULONG ValueLength,
                          PVOID Value) {
  const auto i = interface_of(InterfaceHandle);
  if (i == nullptr) return FALSE;
  // Pipe 0 skips the endpoint lookup so that the control pipe can have policies too. Other
  // addresses must exist, which keeps unknown pipes out of the map.
  if (PipeID != 0 && i->endpoint(PipeID) == nullptr) return fail_with(ERROR_INVALID_PARAMETER);
  if (PolicyType == PIPE_TRANSFER_TIMEOUT && ValueLength != sizeof(ULONG)) return fail_with(ERROR_INVALID_PARAMETER);
  std::lock_guard lock(i->mutex);
  // Indexing creates the pipe's map even if store_policy then refuses the value; timeout() treats
  // an empty map like a missing one.
  return store_policy(i->pipe_policies[PipeID], PolicyType, ValueLength, Value);
}

BOOL WinUsb_SetPowerPolicy(WINUSB_INTERFACE_HANDLE InterfaceHandle, ULONG PolicyType, ULONG ValueLength, PVOID Value) {
  const auto i = interface_of(InterfaceHandle);
  if (i == nullptr) return FALSE;
  if (fails(*i->file, tq::usb::platform_call::set_power_policy)) return FALSE;
  std::lock_guard lock(i->mutex);
  return store_policy(i->power_policies, PolicyType, ValueLength, Value);
}

BOOL WinUsb_ReadPipe(WINUSB_INTERFACE_HANDLE InterfaceHandle, UCHAR PipeID, PUCHAR Buffer, ULONG BufferLength,
                     PULONG LengthTransferred, LPOVERLAPPED Overlapped) {
  return pipe_transfer(InterfaceHandle, PipeID, true, Buffer, BufferLength, LengthTransferred, Overlapped);
}

BOOL WinUsb_WritePipe(WINUSB_INTERFACE_HANDLE InterfaceHandle, UCHAR PipeID, PUCHAR Buffer, ULONG BufferLength,
                      PULONG LengthTransferred, LPOVERLAPPED Overlapped) {
  return pipe_transfer(InterfaceHandle, PipeID, false, Buffer, BufferLength, LengthTransferred, Overlapped);
}

BOOL WinUsb_ResetPipe(WINUSB_INTERFACE_HANDLE InterfaceHandle, UCHAR PipeID) {
  const auto i = interface_of(InterfaceHandle);
  if (i == nullptr) return FALSE;
  // Pipe 0 gets no exemption here, unlike in WinUsb_SetPipePolicy: the address must be in the
  // endpoint list.
  if (i->endpoint(PipeID) == nullptr) return fail_with(ERROR_INVALID_PARAMETER);
  const auto status = i->file->handle()->reset_pipe(PipeID);
  return status == transfer_status::ok ? TRUE : fail_with(tq::usb::win32_error(status));
}

}  // namespace tq::win32
