/*
 * Formats in two passes, one to measure and one to write.
 */
#include "oniutil/format_text.h"

#include <cstdio>

namespace oniutil {

std::string FormatTextV(const char* format, va_list args) {
  // vsnprintf uses up its va_list, so measuring works on a copy and args stays fresh for the
  // second pass.
  va_list measure;
  va_copy(measure, args);
  const int length = std::vsnprintf(nullptr, 0, format, measure);
  va_end(measure);
  if (length <= 0) return {};
  std::string text(static_cast<std::size_t>(length), '\0');
  std::vsnprintf(text.data(), text.size() + 1, format, args);
  return text;
}

}  // namespace oniutil
