#include "oniutil/log.h"

#include "oniutil/format_text.h"

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <map>
#include <mutex>
#include <new>
#include <string>
#include <string_view>
#include <vector>

namespace {

// One lock over masks and writers. Writers are called under it, so a writer
// that unregisters from another thread waits until a write in progress ends;
// it is recursive so that a writer may itself log.
struct LogState {
  std::recursive_mutex lock;
  std::map<std::string, XnLogSeverity, std::less<>> masks;
  XnLogSeverity otherMasks = XN_LOG_SEVERITY_NONE;
  std::vector<XnLogWriterBase*> writers;

  XnLogSeverity MinimumOf(const char* mask) const {
    const auto found = masks.find(mask == nullptr ? "" : mask);
    return found == masks.end() ? otherMasks : found->second;
  }
};

// Set once the state is destroyed (process exit or plug-in unload). Plain
// static storage, readable after every destructor: writers that are globals
// of a plug-in may unregister after the state is gone, and then do nothing.
std::atomic<bool> stateGone{false};

struct OwnedLogState : LogState {
  ~OwnedLogState() { stateGone = true; }
};

// Destroyed with the module, so that a plug-in unloaded and loaded again
// leaves nothing behind; null once it is gone.
LogState* State() {
  if (stateGone) return nullptr;
  static OwnedLogState state;
  return &state;
}

bool Remove(LogState& state, const XnLogWriterBase* writer) {
  const auto found = std::find(state.writers.begin(), state.writers.end(), writer);
  if (found == state.writers.end()) return false;
  state.writers.erase(found);
  return true;
}

// Over a copy of the list, so that a writer may register or unregister
// writers while it writes.
template <class Call>
void CallWriters(LogState& state, Call call) {
  std::vector<XnLogWriterBase*> writers;
  try {
    writers = state.writers;
  } catch (const std::bad_alloc&) {
    return;
  }
  for (XnLogWriterBase* writer : writers) call(writer);
}

}  // namespace

XnLogWriterBase::~XnLogWriterBase() {
  LogState* const found = State();
  if (found == nullptr) return;
  LogState& state = *found;
  const std::lock_guard guard(state.lock);
  Remove(state, this);
}

// The hooks run under the lock too, so two threads registering one writer
// enter it once; the lock is recursive, so a hook may log.
bool XnLogWriterBase::Register() {
  LogState* const found = State();
  if (found == nullptr) return false;
  LogState& state = *found;
  const std::lock_guard guard(state.lock);
  if (std::find(state.writers.begin(), state.writers.end(), this) != state.writers.end()) return true;
  OnRegister();
  try {
    state.writers.push_back(this);
    return true;
  } catch (const std::bad_alloc&) {
    OnUnregister();
    return false;
  }
}

void XnLogWriterBase::Unregister() {
  LogState* const found = State();
  if (found == nullptr) return;
  LogState& state = *found;
  const std::lock_guard guard(state.lock);
  if (Remove(state, this)) OnUnregister();
}

bool XnLogWriterBase::IsRegistered() const {
  LogState* const found = State();
  if (found == nullptr) return false;
  LogState& state = *found;
  const std::lock_guard guard(state.lock);
  return std::find(state.writers.begin(), state.writers.end(), this) != state.writers.end();
}

void xnLogSetMaskMinSeverity(const char* mask, XnLogSeverity minSeverity) {
  LogState* const found = State();
  if (found == nullptr) return;
  LogState& state = *found;
  const std::lock_guard guard(state.lock);
  const std::string_view name = mask == nullptr ? "" : mask;
  if (name == XN_LOG_MASK_ALL) {
    state.masks.clear();
    state.otherMasks = minSeverity;
    return;
  }
  try {
    state.masks.insert_or_assign(std::string(name), minSeverity);
  } catch (const std::bad_alloc&) {
    // The mask keeps its minimum; logging never throws.
  }
}

XnLogSeverity xnLogGetMaskMinSeverity(const char* mask) {
  LogState* const found = State();
  if (found == nullptr) return XN_LOG_SEVERITY_NONE;
  LogState& state = *found;
  const std::lock_guard guard(state.lock);
  return state.MinimumOf(mask);
}

bool xnLogIsEnabled(const char* mask, XnLogSeverity severity) {
  LogState* const found = State();
  if (found == nullptr) return false;
  LogState& state = *found;
  const std::lock_guard guard(state.lock);
  return !state.writers.empty() && severity >= state.MinimumOf(mask);
}

void xnLogWrite(const char* mask, XnLogSeverity severity, const char* file, int line, const char* format, ...) {
  LogState* const found = State();
  if (found == nullptr) return;
  LogState& state = *found;
  const std::lock_guard guard(state.lock);
  if (state.writers.empty() || severity < state.MinimumOf(mask) || format == nullptr) return;
  va_list args;
  va_start(args, format);
  std::string message;
  bool formatted = true;
  try {
    message = oniutil::FormatTextV(format, args);
  } catch (const std::bad_alloc&) {
    formatted = false;
  }
  va_end(args);
  if (!formatted) return;  // an entry that cannot be built is dropped; logging never throws
  const XnLogEntry entry{severity, file == nullptr ? "" : file, line, mask == nullptr ? "" : mask, message.c_str()};
  CallWriters(state, [&entry](XnLogWriterBase* writer) { writer->WriteEntry(&entry); });
}

void xnLogWriteUnformatted(const char* text) {
  LogState* const found = State();
  if (found == nullptr) return;
  LogState& state = *found;
  const std::lock_guard guard(state.lock);
  const char* const shown = text == nullptr ? "" : text;
  CallWriters(state, [shown](XnLogWriterBase* writer) { writer->WriteUnformatted(shown); });
}
