#include "device_file.h"

#include <atomic>

namespace tq::driverhost {

using namespace tq::win32;

namespace {

// The completer writes Internal last, so a reader that sees it final sees
// InternalHigh too. Once Internal is final the caller may reuse the
// OVERLAPPED and close its event, so the event is the object taken when the
// request was submitted (as Windows' I/O manager keeps a reference), never a
// second read of hEvent.
void publish(OVERLAPPED* overlapped, handle_object* event, NTSTATUS status, std::uint64_t information) {
  std::atomic_ref(overlapped->InternalHigh).store(static_cast<ULONG_PTR>(information), std::memory_order_relaxed);
  std::atomic_ref(overlapped->Internal)
      .store(static_cast<ULONG_PTR>(static_cast<std::uint32_t>(status)), std::memory_order_release);
  if (event != nullptr) event->signal();
}

BOOL result_of(NTSTATUS status) {
  if (NT_SUCCESS(status)) return TRUE;
  SetLastError(win32_error_of(status));
  return FALSE;
}

}  // namespace

BOOL device_file::device_io_control(DWORD code, void* in, DWORD in_size, void* out, DWORD out_size, DWORD* returned,
                                    OVERLAPPED* overlapped) {
  host_request::completion_hook hook;
  if (overlapped != nullptr) {
    std::atomic_ref(overlapped->Internal).store(static_cast<ULONG_PTR>(STATUS_PENDING), std::memory_order_relaxed);
    overlapped->InternalHigh = 0;
    if (overlapped->hEvent != nullptr) ResetEvent(overlapped->hEvent);
    std::shared_ptr<handle_object> event =
        overlapped->hEvent != nullptr ? lookup_handle(overlapped->hEvent) : nullptr;
    hook = [overlapped, event](NTSTATUS status, std::uint64_t information) {
      publish(overlapped, event.get(), status, information);
    };
  }
  auto request = file_->submit(code, in, in_size, out, out_size, overlapped, std::move(hook));
  if (overlapped == nullptr) {
    request->wait();
  } else if (!request->completed()) {
    SetLastError(ERROR_IO_PENDING);
    return FALSE;
  }
  if (returned != nullptr) *returned = static_cast<DWORD>(request->information());
  return result_of(request->status());
}

BOOL device_file::get_overlapped_result(OVERLAPPED* overlapped, DWORD* transferred, BOOL wait) {
  if (overlapped == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  auto internal = [overlapped] { return std::atomic_ref(overlapped->Internal).load(std::memory_order_acquire); };
  if (internal() == static_cast<ULONG_PTR>(STATUS_PENDING)) {
    if (!wait) {
      SetLastError(ERROR_IO_INCOMPLETE);
      return FALSE;
    }
    file_->wait_for(overlapped);
  }
  const auto status = static_cast<NTSTATUS>(static_cast<std::uint32_t>(internal()));
  if (transferred != nullptr) {
    *transferred = static_cast<DWORD>(std::atomic_ref(overlapped->InternalHigh).load(std::memory_order_relaxed));
  }
  return result_of(status);
}

BOOL device_file::cancel_io() {
  file_->cancel_thread_requests();
  return TRUE;
}

BOOL device_file::cancel_io_ex(OVERLAPPED* overlapped) {
  if (!file_->cancel_matching(overlapped)) {
    SetLastError(ERROR_NOT_FOUND);
    return FALSE;
  }
  return TRUE;
}

void device_file::on_close() { file_->close(); }

}  // namespace tq::driverhost
