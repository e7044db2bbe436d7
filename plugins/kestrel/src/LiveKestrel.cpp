/*
 * Keeps the one object that the plain function pointer serves, since such a pointer carries no
 * object of its own; one mutex covers each access.
 */
#include "LiveKestrel.h"

#include <mutex>

#include "KestrelFile.h"

namespace {

// Built on first use, so it is ready whenever a caller needs it.
std::mutex& LiveMutex() {
  static std::mutex mutex;
  return mutex;
}

CKestrelFile* g_live = nullptr;

}  // namespace

void MakeLiveKestrel(CKestrelFile* kestrel) {
  const std::lock_guard lock(LiveMutex());
  g_live = kestrel;
}

void ForgetLiveKestrel(CKestrelFile* kestrel) {
  const std::lock_guard lock(LiveMutex());
  // Another object may have become live since, and it must stay so.
  if (g_live == kestrel) g_live = nullptr;
}

bool LoadInfoCallback(int target, int index, const char* algorithm, const char* file, std::string& message) {
  const std::lock_guard lock(LiveMutex());
  if (g_live == nullptr) {
    message = "internal error.";
    return false;
  }
  return g_live->LoadThroughCommand(target, index, algorithm, file, message);
}
