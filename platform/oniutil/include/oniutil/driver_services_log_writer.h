#pragma once

#include "oni_driver_api.h"
#include "oniutil/log.h"

namespace oniutil {

// Hands every entry of the drivers' log to OpenNI2's log through a driver's
// services; unformatted text has no place there and is ignored. Every driver
// registers one (under a name of its own where its design names the class).
class DriverServicesLogWriter : public XnLogWriterBase {
 public:
  explicit DriverServicesLogWriter(oni::driver::DriverServices& services) : services_(services) {}
  ~DriverServicesLogWriter() override;

  void WriteEntry(const XnLogEntry* entry) override;
  void WriteUnformatted(const char* text) override;

 private:
  oni::driver::DriverServices& services_;
};

}  // namespace oniutil
