/*
 * Stands in for OpenNI2's side of the driver services by filling its C callback table with static
 * functions. Each callback gets the object back through the self pointer and records under the
 * mutex, and the readers return copies.
 */
#include "oniutil_testing/fake_driver_services.h"

#include "oniutil/format_text.h"

namespace oniutil::testing {

// raw_ is declared before services_, so the table is filled before the wrapper receives its
// address. The table also holds this object's own address, which a copy would still point to.
FakeDriverServices::FakeDriverServices() : raw_{this, &AppendError, &ClearErrors, &Log}, services_(&raw_) {}

std::vector<CapturedEntry> FakeDriverServices::LogCalls() const {
  const std::lock_guard guard(lock_);
  return logCalls_;
}

std::string FakeDriverServices::ErrorLog() const {
  const std::lock_guard guard(lock_);
  return errorLog_;
}

void FakeDriverServices::AppendError(void* self, const char* format, va_list args) {
  const std::string text = FormatTextV(format, args);
  auto& fake = *static_cast<FakeDriverServices*>(self);
  const std::lock_guard guard(fake.lock_);
  fake.errorLog_ += text;
}

void FakeDriverServices::ClearErrors(void* self) {
  auto& fake = *static_cast<FakeDriverServices*>(self);
  const std::lock_guard guard(fake.lock_);
  fake.errorLog_.clear();
}

void FakeDriverServices::Log(void* self, int severity, const char* file, int line, const char* mask,
                             const char* message) {
  auto& fake = *static_cast<FakeDriverServices*>(self);
  const std::lock_guard guard(fake.lock_);
  fake.logCalls_.push_back({severity, file, line, mask, message});
}

}  // namespace oniutil::testing
