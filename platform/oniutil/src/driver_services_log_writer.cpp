#include "oniutil/driver_services_log_writer.h"

namespace oniutil {

// Unregistered before the members go: a write from another thread must never
// reach a half-destroyed writer.
DriverServicesLogWriter::~DriverServicesLogWriter() { Unregister(); }

void DriverServicesLogWriter::WriteEntry(const XnLogEntry* entry) {
  services_.log(entry->nSeverity, entry->strFile, entry->nLine, entry->strMask, entry->strMessage);
}

void DriverServicesLogWriter::WriteUnformatted(const char*) {}

}  // namespace oniutil
