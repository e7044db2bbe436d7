#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "oni_driver_api.h"
#include "oniutil_testing/capture_log_writer.h"

namespace oniutil::testing {

// OpenNI2's driver services as a driver under test sees them: what reaches
// OpenNI2's log and its error log is recorded for the test to read.
class FakeDriverServices {
 public:
  FakeDriverServices();
  FakeDriverServices(const FakeDriverServices&) = delete;
  FakeDriverServices& operator=(const FakeDriverServices&) = delete;

  // What a driver is constructed with.
  OniDriverServices* Raw() { return &raw_; }
  oni::driver::DriverServices& Services() { return services_; }

  std::vector<CapturedEntry> LogCalls() const;
  // The error log as OpenNI2 would hold it: every appended text since the
  // last clear, concatenated.
  std::string ErrorLog() const;

 private:
  static void AppendError(void* self, const char* format, va_list args);
  static void ClearErrors(void* self);
  static void Log(void* self, int severity, const char* file, int line, const char* mask, const char* message);

  mutable std::mutex lock_;
  std::vector<CapturedEntry> logCalls_;
  std::string errorLog_;
  OniDriverServices raw_;
  oni::driver::DriverServices services_;
};

}  // namespace oniutil::testing
