#include <mutex>
#include <unordered_map>

#include "tq/win32/handles.h"

namespace tq::win32 {
namespace {

struct handle_table {
  std::mutex mutex;
  std::unordered_map<std::uintptr_t, std::shared_ptr<handle_object>> objects;
  // Values are never reused, so a stale handle stays unknown instead of
  // naming a newer object.
  std::uintptr_t next = 0x1000;
};

handle_table& table() {
  static handle_table* instance = new handle_table;  // outlives every static destructor that closes handles
  return *instance;
}

}  // namespace

handle_object::~handle_object() = default;

void handle_object::on_close() {}

DWORD handle_object::wait(std::optional<tq::clock::duration>) {
  SetLastError(ERROR_INVALID_HANDLE);
  return WAIT_FAILED;
}

bool handle_object::signal() {
  SetLastError(ERROR_INVALID_HANDLE);
  return false;
}

HANDLE register_handle(std::shared_ptr<handle_object> object) {
  auto& t = table();
  std::lock_guard lock(t.mutex);
  const std::uintptr_t value = t.next;
  t.next += 4;
  t.objects.emplace(value, std::move(object));
  return reinterpret_cast<HANDLE>(value);
}

std::shared_ptr<handle_object> lookup_handle(HANDLE handle) {
  auto& t = table();
  std::lock_guard lock(t.mutex);
  const auto found = t.objects.find(reinterpret_cast<std::uintptr_t>(handle));
  return found == t.objects.end() ? nullptr : found->second;
}

std::size_t open_handle_count() {
  auto& t = table();
  std::lock_guard lock(t.mutex);
  return t.objects.size();
}

BOOL CloseHandle(HANDLE hObject) {
  std::shared_ptr<handle_object> object;
  {
    auto& t = table();
    std::lock_guard lock(t.mutex);
    const auto found = t.objects.find(reinterpret_cast<std::uintptr_t>(hObject));
    if (found != t.objects.end()) {
      object = std::move(found->second);
      t.objects.erase(found);
    }
  }
  if (object == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // Outside the table's lock: closing a device file runs driver callbacks
  // that may open or close other handles.
  object->on_close();
  return TRUE;
}

DWORD WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds) {
  const auto object = lookup_handle(hHandle);
  if (object == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return WAIT_FAILED;
  }
  if (dwMilliseconds == INFINITE) return object->wait(std::nullopt);
  return object->wait(std::chrono::milliseconds(dwMilliseconds));
}

}  // namespace tq::win32
