#pragma once

// The answer of an operation refused because the camera's stream ended with
// a failure that stays (latched) until the next successful start.

#include <cstdint>

#include "config/records/error_record.h"

namespace tessera {

// An overheating reads "device has overheated."; the other latched failures
// (unresponsive hardware, frame-rate overrun) keep their own code and text.
inline bool refuse_latched_failure(std::int32_t code, const char* text, tq720_error_details_t* error) noexcept {
  constexpr std::int32_t overheated = -5;
  return fail(error, code, code == overheated ? "device has overheated." : text);
}

}  // namespace tessera
