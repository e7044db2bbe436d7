/*
 * Keeps a copy of what the log hands to its writers, so a test can read it back later. The log may
 * write from several threads, so one mutex guards both lists, and the readers return copies that
 * later writes cannot change.
 */
#include "oniutil_testing/capture_log_writer.h"

namespace oniutil::testing {

CaptureLogWriter::CaptureLogWriter() { Register(); }

// Must happen in this destructor: by the time the base class destructor runs, the lists and the
// mutex are already gone.
CaptureLogWriter::~CaptureLogWriter() { Unregister(); }

void CaptureLogWriter::WriteEntry(const XnLogEntry* entry) {
  const std::lock_guard guard(lock_);
  entries_.push_back({entry->nSeverity, entry->strFile, entry->nLine, entry->strMask, entry->strMessage});
}

void CaptureLogWriter::WriteUnformatted(const char* text) {
  const std::lock_guard guard(lock_);
  unformatted_.emplace_back(text);
}

std::vector<CapturedEntry> CaptureLogWriter::Entries() const {
  const std::lock_guard guard(lock_);
  return entries_;
}

std::vector<std::string> CaptureLogWriter::Unformatted() const {
  const std::lock_guard guard(lock_);
  return unformatted_;
}

std::vector<std::string> CaptureLogWriter::MessagesOf(const std::string& mask) const {
  const std::lock_guard guard(lock_);
  std::vector<std::string> messages;
  for (const CapturedEntry& entry : entries_) {
    if (entry.mask == mask) messages.push_back(entry.message);
  }
  return messages;
}

}  // namespace oniutil::testing
