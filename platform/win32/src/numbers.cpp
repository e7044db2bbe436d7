/*
 * Reads numbers from C strings, and narrows doubles, into results that are 32 bits wide whatever
 * the platform's long is. One scanner gathers sign, magnitude and end position in 64 bits; the
 * callers then clamp or wrap the result. Success leaves errno untouched, so a caller that tests it
 * must clear it first.
 */
#include "tq/win32/numbers.h"

#include <cerrno>
#include <cstdint>
#include <limits>

namespace tq::win32 {
namespace {

bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// 99 exceeds every permitted base, so any other character, the closing null included, ends the
// digit loop.
int digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  return 99;
}

struct Parsed {
  bool negative = false;
  bool any_digits = false;
  bool overflow = false;  // magnitude above `limit`
  std::uint64_t magnitude = 0;
  const char* end = nullptr;
};

// The common scanner of strtol32/strtoul32/atoi32: white space, sign, prefix
// and digits, with the magnitude capped just above `limit`.
Parsed scan(const char* text, int base, std::uint64_t limit) {
  Parsed p;
  // Without digits the end stays at the start of the text, even if blanks or a sign were skipped.
  p.end = text;
  if (text == nullptr) return p;
  if (base != 0 && (base < 2 || base > 36)) {
    errno = EINVAL;
    return p;
  }
  const char* s = text;
  while (is_space(*s)) ++s;
  if (*s == '+' || *s == '-') p.negative = *s++ == '-';
  // The prefix counts only before a hex digit: "0xg" reads as 0 and ends at the 'x'.
  if ((base == 0 || base == 16) && s[0] == '0' && (s[1] == 'x' || s[1] == 'X') && digit_value(s[2]) < 16) {
    s += 2;
    base = 16;
  } else if (base == 0) {
    base = s[0] == '0' ? 8 : 10;
  }
  for (; digit_value(*s) < base; ++s) {
    p.any_digits = true;
    // Digits after an overflow are still consumed, so the end lies behind the whole number while
    // the magnitude stops growing and cannot wrap.
    if (!p.overflow) {
      p.magnitude = p.magnitude * static_cast<unsigned>(base) + static_cast<unsigned>(digit_value(*s));
      if (p.magnitude > limit) p.overflow = true;
    }
  }
  if (p.any_digits) p.end = s;
  return p;
}

void set_end(char** end, const Parsed& p) {
  if (end != nullptr) *end = const_cast<char*>(p.end);
}

std::int32_t to_int32(const Parsed& p) {
  constexpr std::int32_t lo = std::numeric_limits<std::int32_t>::min();
  constexpr std::int32_t hi = std::numeric_limits<std::int32_t>::max();
  // The negative side reaches one further: "-2147483648" fits, while "2147483648" sets ERANGE and
  // gives 2147483647.
  const std::uint64_t limit = p.negative ? std::uint64_t{1} << 31 : static_cast<std::uint64_t>(hi);
  if (p.overflow || p.magnitude > limit) {
    errno = ERANGE;
    return p.negative ? lo : hi;
  }
  return p.negative ? static_cast<std::int32_t>(-static_cast<std::int64_t>(p.magnitude))
                    : static_cast<std::int32_t>(p.magnitude);
}

}  // namespace

std::int32_t strtol32(const char* text, char** end, int base) {
  const Parsed p = scan(text, base, std::uint64_t{1} << 31);
  set_end(end, p);
  return p.any_digits ? to_int32(p) : 0;
}

std::uint32_t strtoul32(const char* text, char** end, int base) {
  const Parsed p = scan(text, base, std::numeric_limits<std::uint32_t>::max());
  set_end(end, p);
  if (!p.any_digits) return 0;
  if (p.overflow) {
    errno = ERANGE;
    return std::numeric_limits<std::uint32_t>::max();
  }
  const auto value = static_cast<std::uint32_t>(p.magnitude);
  // A minus sign wraps modulo 2^32, so "-1" gives 4294967295.
  return p.negative ? static_cast<std::uint32_t>(0u - value) : value;
}

std::int32_t atoi32(const char* text) {
  const Parsed p = scan(text, 10, std::uint64_t{1} << 31);
  return p.any_digits ? to_int32(p) : 0;
}

// Drops the fraction, so -2147483648.9 still fits; casting a value outside the range would be
// undefined.
std::int32_t to_int32_or_min(double value) {
  // The comparisons are false for NaN as well.
  if (!(value > -2147483649.0 && value < 2147483648.0)) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(value);
}

}  // namespace tq::win32
