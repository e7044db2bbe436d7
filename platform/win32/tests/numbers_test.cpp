/*
 * Tests number parsing and conversion with fixed 32-bit results, whatever the width of the
 * platform's long. The two parsers are driven by tables that check the value, the ERANGE report
 * and, for the signed one, where parsing stopped. Out-of-range text saturates, whereas an
 * out-of-range double becomes the smallest int32.
 */
#include "tq/win32/numbers.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <limits>

namespace {

using tq::win32::atoi32;
using tq::win32::strtol32;
using tq::win32::strtoul32;
using tq::win32::to_int32_or_min;

constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();

// consumed counts leading blanks and the sign too: two spaces, a tab, a newline and -42 make 7. It
// is 0 when no digits were found, even after a lone sign.
struct LongCase {
  const char* text;
  int base;
  std::int32_t value;
  int consumed;  // characters up to *end
  bool range_error;
};

TEST(numbers, strtol32_behaves_like_msvc_strtol) {
  const LongCase cases[] = {
      {"0", 10, 0, 1, false},
      {"  \t\n-42xyz", 10, -42, 7, false},
      {"+17", 10, 17, 3, false},
      {"2147483647", 10, kMax, 10, false},
      {"2147483648", 10, kMax, 10, true},
      {"-2147483648", 10, kMin, 11, false},
      {"-2147483649", 10, kMin, 11, true},
      {"99999999999999999999", 10, kMax, 20, true},
      {"4294967296", 10, kMax, 10, true},  // a 64-bit long would give 4294967296
      {"0x1F", 16, 31, 4, false},
      {"0x1F", 0, 31, 4, false},
      {"1F", 16, 31, 2, false},
      {"0x", 16, 0, 1, false},  // "0" then an 'x' that is not part of the number
      {"010", 0, 8, 3, false},
      {"010", 10, 10, 3, false},
      {"0x7FFFFFFF", 0, kMax, 10, false},
      {"0x80000000", 0, kMax, 10, true},
      {"-0x80000000", 0, kMin, 11, false},
      {"z", 36, 35, 1, false},
      {"abc", 10, 0, 0, false},
      {"", 10, 0, 0, false},
      {"-", 10, 0, 0, false},
  };
  for (const auto& c : cases) {
    // A successful parse need not clear errno, so a range error from the previous case would
    // otherwise carry over.
    errno = 0;
    char* end = nullptr;
    EXPECT_EQ(strtol32(c.text, &end, c.base), c.value) << c.text;
    EXPECT_EQ(end - c.text, c.consumed) << c.text;
    EXPECT_EQ(errno == ERANGE, c.range_error) << c.text;
  }
  // A null end pointer is allowed when the caller does not need the stopping place.
  EXPECT_EQ(strtol32("12", nullptr, 10), 12);
}

// A minus sign is applied modulo 2^32 after the digits are read: -4294967295 gives 4294967296 -
// 4294967295 = 1. The digits of -4294967296 are already too large, so it saturates to 0xFFFFFFFF
// with ERANGE.
TEST(numbers, strtoul32_negates_modulo_2_pow_32_and_saturates) {
  struct Case {
    const char* text;
    int base;
    std::uint32_t value;
    bool range_error;
  };
  const Case cases[] = {
      {"4294967295", 10, 0xFFFFFFFFu, false},
      {"4294967296", 10, 0xFFFFFFFFu, true},
      {"-1", 10, 0xFFFFFFFFu, false},
      {"-2", 10, 0xFFFFFFFEu, false},
      {"-4294967295", 10, 1u, false},
      {"-4294967296", 10, 0xFFFFFFFFu, true},
      {"0xFFFFFFFF", 0, 0xFFFFFFFFu, false},
      {"0x100000000", 16, 0xFFFFFFFFu, true},
      {" 123 ", 10, 123u, false},
      {"x", 10, 0u, false},
  };
  for (const auto& c : cases) {
    errno = 0;
    EXPECT_EQ(strtoul32(c.text, nullptr, c.base), c.value) << c.text;
    EXPECT_EQ(errno == ERANGE, c.range_error) << c.text;
  }
  char text[] = "  12ab";
  char* end = nullptr;
  EXPECT_EQ(strtoul32(text, &end, 10), 12u);
  EXPECT_EQ(end, text + 4);
  // Reset so that the next check cannot pass on the old pointer.
  end = nullptr;
  // text + 6 is the terminating zero, making this an empty string.
  strtoul32(text + 6, &end, 10);
  EXPECT_EQ(end, text + 6);  // no digits: end is the text itself
}

TEST(numbers, atoi32_saturates_and_accepts_null) {
  EXPECT_EQ(atoi32("123abc"), 123);
  EXPECT_EQ(atoi32("  -7"), -7);
  // Parsing stops at the x, leaving just the leading 0.
  EXPECT_EQ(atoi32("0x10"), 0);  // decimal only
  EXPECT_EQ(atoi32("3000000000"), kMax);
  EXPECT_EQ(atoi32("-3000000000"), kMin);
  EXPECT_EQ(atoi32(""), 0);
  EXPECT_EQ(atoi32("junk"), 0);
  EXPECT_EQ(atoi32(nullptr), 0);
}

// The fraction is dropped before the range matters: 2147483647.9 still gives kMax, while
// 2147483648.0 no longer fits and gives kMin. A plain C++ cast of such a value, of an infinity or
// of NaN would be undefined behaviour.
TEST(numbers, to_int32_or_min_truncates_and_never_is_undefined) {
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    double in;
    std::int32_t out;
  } cases[] = {
      {0.0, 0},
      {1.9, 1},
      {-1.9, -1},
      {2147483647.0, kMax},
      {2147483647.9, kMax},
      {-2147483648.0, kMin},
      {-2147483648.9, kMin},
      {2147483648.0, kMin},
      {-2147483649.0, kMin},
      {1e300, kMin},
      {-1e300, kMin},
      {inf, kMin},
      {-inf, kMin},
      {std::nan(""), kMin},
  };
  for (const auto& c : cases) EXPECT_EQ(to_int32_or_min(c.in), c.out) << c.in;
}

}  // namespace
