/*
 * Puts events behind the process-wide handle table: creation registers an event_object, SetEvent
 * and ResetEvent find it again by handle, and generic waits reach it through the virtual wait.
 */
#include "tq/win32/event.h"
#include "tq/win32/handles.h"

namespace tq::win32 {
namespace {

class event_object final : public handle_object {
 public:
  event_object(bool manual_reset, bool initially_set) : event(manual_reset, initially_set) {}

  // Without a timeout the wait has no limit and cannot give WAIT_TIMEOUT.
  DWORD wait(std::optional<tq::clock::duration> timeout) override {
    if (!timeout) {
      event.wait();
      return WAIT_OBJECT_0;
    }
    return event.wait_for(*timeout) ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
  }

  bool signal() override {
    event.set();
    return true;
  }

  Event event;
};

// The returned shared_ptr keeps the event alive even if another thread closes the handle
// meanwhile; a handle to another type of object fails like an unknown one.
std::shared_ptr<event_object> event_of(HANDLE handle) {
  auto event = lookup_handle_as<event_object>(handle);
  if (event == nullptr) SetLastError(ERROR_INVALID_HANDLE);
  return event;
}

}  // namespace

HANDLE CreateEventA(void*, BOOL bManualReset, BOOL bInitialState, LPCSTR lpName) {
  if (lpName != nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return register_handle(std::make_shared<event_object>(bManualReset != FALSE, bInitialState != FALSE));
}

BOOL SetEvent(HANDLE hEvent) {
  const auto event = event_of(hEvent);
  return event != nullptr && event->signal() ? TRUE : FALSE;
}

BOOL ResetEvent(HANDLE hEvent) {
  const auto event = event_of(hEvent);
  if (event == nullptr) return FALSE;
  event->event.reset();
  return TRUE;
}

}  // namespace tq::win32
