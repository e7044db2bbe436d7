#include "test_stops.h"

#include <csignal>
#include <cstdlib>

namespace bundlegen {
namespace {

// The count to stop at; 0 (never) when the variable is unset or not a number.
unsigned long stop_count(const char* variable) {
  const char* text = std::getenv(variable);
  return text == nullptr ? 0 : std::strtoul(text, nullptr, 10);
}

}  // namespace

void passed(test_stop moment) {
  static const unsigned long stop_at[] = {stop_count("TQ_BUNDLEGEN_STOP_AFTER_WRITE"),
                                          stop_count("TQ_BUNDLEGEN_STOP_AFTER_SWAP")};
  static unsigned long counts[] = {0, 0};
  const auto index = static_cast<int>(moment);
  if (++counts[index] == stop_at[index]) std::raise(SIGSTOP);
}

}  // namespace bundlegen
