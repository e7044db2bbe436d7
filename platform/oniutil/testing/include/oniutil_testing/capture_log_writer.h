#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "oniutil/log.h"

namespace oniutil::testing {

// One entry of the drivers' log as a test reads it back.
// Also what the fake driver services record of OpenNI2's log.
struct CapturedEntry {
  int severity;
  std::string file;
  int line;
  std::string mask;
  std::string message;
  bool operator==(const CapturedEntry&) const = default;
};

// Records every entry (and unformatted text) written while it is registered.
// Registers itself on construction and unregisters on destruction.
class CaptureLogWriter : public XnLogWriterBase {
 public:
  CaptureLogWriter();
  ~CaptureLogWriter() override;

  void WriteEntry(const XnLogEntry* entry) override;
  void WriteUnformatted(const char* text) override;

  std::vector<CapturedEntry> Entries() const;
  std::vector<std::string> Unformatted() const;
  // The messages written under one mask, in order.
  std::vector<std::string> MessagesOf(const std::string& mask) const;

 private:
  mutable std::mutex lock_;
  std::vector<CapturedEntry> entries_;
  std::vector<std::string> unformatted_;
};

}  // namespace oniutil::testing
