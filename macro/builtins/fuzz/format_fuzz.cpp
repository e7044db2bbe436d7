// The string.format check: an arbitrary format text with each value type is
// either refused or formatted into at most 1023 characters.
#include <cstddef>
#include <cstdint>
#include <string>

#include "StringFormat.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string format(reinterpret_cast<const char*>(data), size);
  const FormatValue values[] = {std::int32_t{-123456}, 1.0e300, -0.0, "text value"};
  for (const FormatValue& value : values) {
    const SFormatResult result = FormatOneValue(format, value);
    if (result.text.size() > kMaxFormattedLength) __builtin_trap();
    if (result.outcome != EFormatOutcome::Formatted && !result.text.empty()) __builtin_trap();
  }
  return 0;
}
