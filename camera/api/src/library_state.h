#pragma once

// The library-wide state behind the C interface: the enumerator (null while
// the library is not initialised), the lock that serialises initialise and
// shutdown, and the library-wide property values.

#include <atomic>
#include <cstdint>
#include <mutex>

#include "config/records/error_record.h"
#include "device/tq720_enumerator.h"
#include "tq720.h"

namespace tessera {

extern std::atomic<tq720_enumerator*> library_state;
extern std::mutex library_mutex;

// Property 9 (logger level) and 106 (log output), kept for the whole library.
extern std::atomic<std::uint32_t> log_level_property;
extern std::atomic<std::uint32_t> log_output_property;

// Property 9: the active logger's level (debug for 1, warnings for any other
// value) and the stored value.
void set_log_level_property(std::uint32_t value);
// Property 106: the primary logger for 1, the secondary for any other value,
// and the stored value.
void set_log_output_property(std::uint32_t value);


inline constexpr const char* null_pointer_text = "Null pointer was passed as an argument.";
inline constexpr const char* not_initialized_text = "library is not initialized";
inline constexpr const char* invalid_handle_text = "An invalid handle was passed.";

// The enumerator, or null with -1 "library is not initialized".
tq720_enumerator* initialized_library(tq720_error_details_t* error);

// The first step of every export that takes a handle; only the pointer
// value is compared, the cell is not read.
bool check_handle(const tq720_handle* handle, tq720_error_details_t* error);

}  // namespace tessera
