#pragma once

// How many workers a depth processor's band pool gets.

#include <cstdint>
#include <optional>
#include <string_view>

namespace tessera {

inline constexpr std::int32_t most_processing_threads = 64;

// min(4, usable_cpus - 1), at least 1: one processor for the camera's
// other threads, and more than four bands gain little on a frame.
std::int32_t default_processing_threads(std::int32_t usable_cpus);
// A whole decimal number from 1 to most_processing_threads, else nothing.
std::optional<std::int32_t> parse_processing_threads(std::string_view text);
// TQ_PROCESSING_THREADS when set and valid; else the default for the
// processors this process may run on (sched_getaffinity), with a warning
// logged when the variable is set but not valid.
std::int32_t processing_threads();

}  // namespace tessera
