/*
 * Settles the worker count of a band pool: an environment value that parses strictly wins, and
 * otherwise the count comes from the size of the process's CPU affinity mask.
 */
#include "processing/processing_threads.h"

#include <sched.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>

#include "tessera/log_manager.h"

namespace tessera {

namespace {

std::int32_t usable_cpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  // When the mask cannot be read, one CPU is assumed, which default_processing_threads turns into
  // one worker.
  if (sched_getaffinity(0, sizeof(set), &set) != 0) return 1;
  return CPU_COUNT(&set);
}

}  // namespace

// 8 CPUs give 7, cut to 4; 3 give 2; 1 gives 0, raised to 1.
std::int32_t default_processing_threads(std::int32_t cpus) { return std::clamp(cpus - 1, 1, 4); }

std::optional<std::int32_t> parse_processing_threads(std::string_view text) {
  std::int32_t value = 0;
  const char* end = text.data() + text.size();
  const auto [last, status] = std::from_chars(text.data(), end, value);
  // from_chars stops at the first character that does not fit, so last != end rejects "4x"; an
  // overflowing number fails through status.
  if (text.empty() || status != std::errc{} || last != end || value < 1 || value > most_processing_threads) {
    return std::nullopt;
  }
  return value;
}

std::int32_t processing_threads() {
  const std::int32_t fallback = default_processing_threads(usable_cpus());
  const char* text = std::getenv("TQ_PROCESSING_THREADS");
  if (text == nullptr) return fallback;
  if (const auto value = parse_processing_threads(text)) return *value;
  log_warning("TQ_PROCESSING_THREADS=\"{}\" is not a number of threads from 1 to {}; using {} processing threads", text,
              most_processing_threads, fallback);
  return fallback;
}

}  // namespace tessera
