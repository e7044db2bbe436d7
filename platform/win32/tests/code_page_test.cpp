/*
 * Checks which byte values count as the first half of a double-byte character, by default and with
 * the test code page switched on.
 */
#include "tq/win32/code_page.h"

#include <gtest/gtest.h>

namespace {

using tq::win32::IsLeadByte;
using tq::win32::set_double_byte_test_code_page;

TEST(code_page, no_lead_bytes_by_default) {
  for (int b = 0; b < 256; ++b) EXPECT_FALSE(IsLeadByte(static_cast<unsigned char>(b))) << b;
}

TEST(code_page, double_byte_test_code_page_has_the_two_lead_ranges) {
  set_double_byte_test_code_page(true);
  for (int b = 0; b < 256; ++b) {
    const bool lead = (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
    EXPECT_EQ(IsLeadByte(static_cast<unsigned char>(b)), lead) << b;
  }
  // Switched off again so that tests running later in this process see the default.
  set_double_byte_test_code_page(false);
  EXPECT_FALSE(IsLeadByte(0x81));
}

}  // namespace

// The HWND type is self-contained and can be included twice.
#include "tq/win32/windows_types.h"
static_assert(sizeof(HWND) == sizeof(void*));
