#pragma once

#include <cstdint>

#include "tq720.h"

namespace tessera {

// Fills an error record the caller may have left out.
inline void set_error(tq720_error_details_t* error, std::int32_t code, const char* message) noexcept {
  if (error != nullptr) {
    error->code = code;
    error->message = message;
  }
}

namespace error_text {
inline constexpr const char* success = "success";
inline constexpr const char* read_failed = "failed to read on interface";
inline constexpr const char* no_magic = "could not find magic value";
inline constexpr const char* unpack_failed = "failed to unpack data";
inline constexpr const char* parse_failed = "failed to parse item";
inline constexpr const char* bad_software_id = "failed to parse software id";
inline constexpr const char* not_calibrated =
    "the configuration name exists, but is not calibrated, and you requested calibrated_only configurations";
}  // namespace error_text

// The record of a failed step, for `return fail(...)`.
inline bool fail(tq720_error_details_t* error, std::int32_t code, const char* message) noexcept {
  set_error(error, code, message);
  return false;
}

inline bool succeed(tq720_error_details_t* error) noexcept {
  set_error(error, 0, error_text::success);
  return true;
}

}  // namespace tessera
