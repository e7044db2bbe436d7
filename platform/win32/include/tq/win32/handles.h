#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "tq/clock.h"
#include "tq/win32/win_types.h"

// The process-wide HANDLE table of libtq_win32_handles.so, one for every
// library of the process (as the clock is one), so that a handle made by one
// library means the same object in all others: events, and the device files
// that platform/usb registers. Also the events, waits, OVERLAPPED and the
// per-thread last error of the Windows calls.
namespace tq::win32 {

inline const HANDLE INVALID_HANDLE_VALUE = reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(-1));

inline constexpr DWORD INFINITE = 0xFFFFFFFF;
inline constexpr DWORD WAIT_OBJECT_0 = 0;
inline constexpr DWORD WAIT_TIMEOUT = 258;
inline constexpr DWORD WAIT_FAILED = 0xFFFFFFFF;

struct OVERLAPPED {
  ULONG_PTR Internal;      // the request's NTSTATUS; 0x103 while pending
  ULONG_PTR InternalHigh;  // bytes transferred
  DWORD Offset;
  DWORD OffsetHigh;
  HANDLE hEvent;  // set when the request completes (may be null)
};
using LPOVERLAPPED = OVERLAPPED*;

// An object a HANDLE names. Closing the handle takes it out of the table and
// calls on_close() once; the object lives on while someone still holds it.
class TQ_WIN32_API handle_object {
 public:
  virtual ~handle_object();
  virtual void on_close();
  // Waits up to `timeout` (project time; nullopt: without limit) for the
  // object to be signalled. Objects that cannot be waited for give
  // WAIT_FAILED with ERROR_INVALID_HANDLE.
  virtual DWORD wait(std::optional<tq::clock::duration> timeout);
  // Signals the object as SetEvent would; false for objects that are no
  // events. A completer that holds the object may signal it after its
  // handle was closed, as Windows' I/O manager does.
  virtual bool signal();
};

// Enters `object` into the table and returns its new handle.
TQ_WIN32_API HANDLE register_handle(std::shared_ptr<handle_object> object);
// The object behind `handle`; null for an unknown or closed handle.
TQ_WIN32_API std::shared_ptr<handle_object> lookup_handle(HANDLE handle);
// Open handles of the process (for tests that look for leaks).
TQ_WIN32_API std::size_t open_handle_count();

template <class T>
std::shared_ptr<T> lookup_handle_as(HANDLE handle) {
  return std::dynamic_pointer_cast<T>(lookup_handle(handle));
}

// kernel32, with Windows' signatures and error codes. Event names are not
// supported (none of our callers names one): a name fails with
// ERROR_INVALID_PARAMETER.
TQ_WIN32_API HANDLE CreateEventA(void* lpEventAttributes, BOOL bManualReset, BOOL bInitialState, LPCSTR lpName);
TQ_WIN32_API BOOL SetEvent(HANDLE hEvent);
TQ_WIN32_API BOOL ResetEvent(HANDLE hEvent);
// Milliseconds on the project clock; INFINITE waits without limit.
TQ_WIN32_API DWORD WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds);
// An unknown handle gives FALSE and ERROR_INVALID_HANDLE.
TQ_WIN32_API BOOL CloseHandle(HANDLE hObject);

TQ_WIN32_API DWORD GetLastError();
TQ_WIN32_API void SetLastError(DWORD dwErrCode);

}  // namespace tq::win32
