#pragma once

// A streaming failure that stays (latched) until the next successful start,
// and the answer of an operation refused because of it.

#include <cstdint>
#include <mutex>
#include <optional>

#include "config/records/error_record.h"

namespace tessera {

// An overheating reads "device has overheated."; the other latched failures
// (unresponsive hardware, frame-rate overrun) keep their own code and text.
inline bool refuse_latched_failure(std::int32_t code, const char* text, tq720_error_details_t* error) noexcept {
  constexpr std::int32_t overheated = -5;
  return fail(error, code, code == overheated ? "device has overheated." : text);
}

// Set by a frame call that meets the failure, or by the reading thread as
// the library shuts the module down; read by the camera's operations.
class failure_latch {
 public:
  struct failure {
    std::int32_t code;
    const char* text;  // static
  };

  void set(std::int32_t code, const char* text) {
    const std::lock_guard lock(mutex_);
    failure_ = failure{code, text};
  }
  void clear() {
    const std::lock_guard lock(mutex_);
    failure_.reset();
  }
  std::optional<failure> get() const {
    const std::lock_guard lock(mutex_);
    return failure_;
  }

 private:
  mutable std::mutex mutex_;
  std::optional<failure> failure_;
};

}  // namespace tessera
