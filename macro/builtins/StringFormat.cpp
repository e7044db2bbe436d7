#include "StringFormat.h"

#include <cstdio>
#include <optional>
#include <string_view>

#include "lexer/AsciiDigit.h"

namespace {

constexpr std::uint32_t kNoNumber = 0xFFFFFFFFu;
// Digits beyond this saturate: every such width already overflows the output.
constexpr std::uint32_t kNumberCap = 100000000u;

enum class EValueKind { Integer, Floating, String };

struct SConversion {
  std::string flags;
  std::uint32_t width = kNoNumber;
  std::uint32_t precision = kNoNumber;
  std::string length;  // "", "hh" or "h"; "l" is dropped once checked
  char conversion = 0;
};

struct SParsedFormat {
  std::string prefix;  // literal text before the conversion, "%%" resolved
  std::string suffix;  // literal text after it
  std::optional<SConversion> conversion;
};

bool IsOneOf(char c, std::string_view set) { return c != 0 && set.find(c) != std::string_view::npos; }

std::uint32_t ReadDigits(std::string_view text, std::size_t& pos) {
  std::uint32_t value = 0;
  while (pos < text.size() && IsDigit(text[pos])) {
    value = value * 10 + static_cast<std::uint32_t>(text[pos++] - '0');
    if (value > kNumberCap) value = kNumberCap;
  }
  return value;
}

char At(std::string_view text, std::size_t pos) { return pos < text.size() ? text[pos] : 0; }

bool LengthFits(const std::string& length, char conversion, EValueKind kind) {
  switch (kind) {
    case EValueKind::Integer:
      if (conversion == 'c') return length.empty();  // %lc is a wide conversion
      return length.empty() || length == "hh" || length == "h" || length == "l";
    case EValueKind::Floating:
      return length.empty() || length == "l";
    case EValueKind::String:
      return length.empty();
  }
  return false;
}

bool ConversionFits(char conversion, EValueKind kind) {
  switch (kind) {
    case EValueKind::Integer:
      return IsOneOf(conversion, "diuoxXc");
    case EValueKind::Floating:
      return IsOneOf(conversion, "fFeEgGaA");
    case EValueKind::String:
      return conversion == 's';
  }
  return false;
}

// Reads one conversion starting just after its '%'; nullopt when refused.
std::optional<SConversion> ParseConversion(std::string_view text, std::size_t& pos, EValueKind kind) {
  SConversion c;
  while (IsOneOf(At(text, pos), "-+ #0")) c.flags += text[pos++];
  if (IsDigit(At(text, pos))) c.width = ReadDigits(text, pos);
  if (At(text, pos) == '.') {
    ++pos;
    c.precision = ReadDigits(text, pos);
  }
  if (At(text, pos) == 'h') {
    c.length = At(text, pos + 1) == 'h' ? "hh" : "h";
    pos += c.length.size();
  } else if (At(text, pos) == 'l') {
    c.length = "l";
    ++pos;
  }
  c.conversion = At(text, pos);
  if (c.conversion == 0 || !ConversionFits(c.conversion, kind) || !LengthFits(c.length, c.conversion, kind)) {
    return std::nullopt;
  }
  ++pos;
  if (c.length == "l") c.length.clear();  // 32 bits either way, as on Windows
  return c;
}

std::optional<SParsedFormat> ParseFormat(std::string_view text, EValueKind kind) {
  SParsedFormat parsed;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const char c = text[pos++];
    std::string& literal = parsed.conversion ? parsed.suffix : parsed.prefix;
    if (c == 0) return std::nullopt;
    if (c != '%') {
      literal += c;
      continue;
    }
    if (At(text, pos) == '%') {
      literal += '%';
      ++pos;
      continue;
    }
    if (parsed.conversion) return std::nullopt;
    parsed.conversion = ParseConversion(text, pos, kind);
    if (!parsed.conversion) return std::nullopt;
  }
  return parsed;
}

// Whether the conversion alone already prints at least `precision` characters.
bool PrecisionIsPrinted(const SConversion& c) {
  if (IsOneOf(c.conversion, "diouxXfFeEaA")) return true;
  if (IsOneOf(c.conversion, "gG")) return c.flags.find('#') != std::string::npos;
  return false;
}

// The checked conversion as snprintf gets it.
std::string RebuildSpec(const SConversion& c) {
  std::string directive = "%" + c.flags;
  if (c.width != kNoNumber) directive += std::to_string(c.width);
  if (c.precision != kNoNumber) directive += "." + std::to_string(c.precision);
  return directive + c.length + c.conversion;
}

int PrintValue(char* buffer, std::size_t size, const std::string& directive, char conversion, const FormatValue& value) {
  if (const auto* i = std::get_if<std::int32_t>(&value)) {
    if (IsOneOf(conversion, "uoxX")) return std::snprintf(buffer, size, directive.c_str(), static_cast<unsigned>(*i));
    return std::snprintf(buffer, size, directive.c_str(), static_cast<int>(*i));
  }
  if (const auto* d = std::get_if<double>(&value)) return std::snprintf(buffer, size, directive.c_str(), *d);
  const char* s = std::get<const char*>(value);
  return std::snprintf(buffer, size, directive.c_str(), s != nullptr ? s : "");
}

EValueKind KindOf(const FormatValue& value) {
  if (std::holds_alternative<std::int32_t>(value)) return EValueKind::Integer;
  if (std::holds_alternative<double>(value)) return EValueKind::Floating;
  return EValueKind::String;
}

SFormatResult Fits(std::string text) {
  // A printed NUL (%c of 0) ends the text, as it ends a C string.
  text.resize(std::string_view(text.c_str()).size());
  if (text.size() > kMaxFormattedLength) return {EFormatOutcome::TooLong, {}};
  return {EFormatOutcome::Formatted, std::move(text)};
}

}  // namespace

SFormatResult FormatOneValue(std::string_view format, const FormatValue& value) {
  std::optional<SParsedFormat> parsed = ParseFormat(format, KindOf(value));
  if (!parsed) return {EFormatOutcome::Invalid, {}};
  if (!parsed->conversion) return Fits(std::move(parsed->prefix));

  SConversion& c = *parsed->conversion;
  // Such widths and precisions never fit; snprintf is spared the huge work.
  if (c.width != kNoNumber && c.width > kMaxFormattedLength) return {EFormatOutcome::TooLong, {}};
  if (c.precision != kNoNumber && c.precision > kMaxFormattedLength) {
    if (PrecisionIsPrinted(c)) return {EFormatOutcome::TooLong, {}};
    // %g without '#' and %s print no more than the value holds: an exact
    // double has fewer significant digits than this, a longer text overflows.
    c.precision = kMaxFormattedLength + 1;
  }

  char buffer[kMaxFormattedLength + 1];
  const int printed = PrintValue(buffer, sizeof buffer, RebuildSpec(c), c.conversion, value);
  if (printed < 0 || static_cast<std::size_t>(printed) > kMaxFormattedLength) return {EFormatOutcome::TooLong, {}};
  return Fits(parsed->prefix + std::string(buffer, static_cast<std::size_t>(printed)) + parsed->suffix);
}
