/*
 * Compares print_hex_dump's output with literal text for lengths around the sixteen-byte line:
 * none, a part of a line, one line and a part, and two full lines.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "device_report.h"

namespace tessera {
namespace {

struct dump_case {
  const char* name;
  std::vector<std::uint8_t> bytes;
  std::string expected;
};

// Byte i holds i modulo 256, so a misplaced or skipped value shows in the text.
std::vector<std::uint8_t> counting(std::size_t count) {
  std::vector<std::uint8_t> bytes(count);
  for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<std::uint8_t>(i);
  return bytes;
}

class hex_dump : public ::testing::TestWithParam<dump_case> {};

TEST_P(hex_dump, prints_sixteen_values_a_line_each_line_after_a_tab) {
  std::ostringstream out;
  print_hex_dump(GetParam().bytes, out);
  EXPECT_EQ(out.str(), GetParam().expected);
}

// With 32 bytes the second full line already opens a third, which stays empty after its tab. The
// case names become test names, so they must be unique and use only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    cases, hex_dump,
    ::testing::Values(
        dump_case{"empty", {}, "\t\n"},
        dump_case{"digits_lower_case_zero_filled", {0x00, 0x0a, 0xff}, "\t00 0a ff \n"},
        dump_case{"twenty_bytes", counting(20),
                  "\t00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f \n\t10 11 12 13 \n"},
        dump_case{"exactly_thirty_two_bytes", counting(32),
                  "\t00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f \n"
                  "\t10 11 12 13 14 15 16 17 18 19 1a 1b 1c 1d 1e 1f \n\t\n"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tessera
