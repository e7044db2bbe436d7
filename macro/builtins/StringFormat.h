#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

// The checked printf of `string.format`. A macro's format text reaches
// snprintf only after it has been parsed and rebuilt from its parts:
//   literal text and "%%", plus at most one conversion
//   '%' [flags "-+ #0"] [width digits] ['.' precision digits] [length] conversion
// integer value:  d i u o x X c   length none, hh, h or l (l: 32 bits)
// floating value: f F e E g G a A length none or l (no effect)
// string value:   s               no length
// Everything else ('*', '$', n p m, the ' flag, other lengths, wide forms,
// a second conversion, a type mismatch, a lone '%' at the end) is refused.

using FormatValue = std::variant<std::int32_t, double, const char*>;

enum class EFormatOutcome {
  Formatted,  // text holds the output
  Invalid,    // the format is refused
  TooLong,    // the output does not fit in 1023 characters
};

struct SFormatResult {
  EFormatOutcome outcome = EFormatOutcome::Invalid;
  std::string text;
};

// The longest output `string.format` may give.
inline constexpr std::size_t kMaxFormattedLength = 1023;

// Formats `value` with `format`; a format without a conversion gives its
// literal text and leaves the value unread.
SFormatResult FormatOneValue(std::string_view format, const FormatValue& value);
