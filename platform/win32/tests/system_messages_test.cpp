/*
 * Looks up Windows error codes and compares their English texts, which must come without a line
 * break; a code without a text gives null.
 */
#include "tq/win32/system_messages.h"

#include <gtest/gtest.h>

#include <cstring>

TEST(system_messages, give_windows_texts_without_the_line_break) {
  EXPECT_STREQ(tq::win32::system_message_text(2), "The system cannot find the file specified.");
  EXPECT_STREQ(tq::win32::system_message_text(1460), "This operation returned because the timeout period expired.");
  EXPECT_STREQ(tq::win32::system_message_text(4319), "The device is not ready for use.");
  EXPECT_EQ(tq::win32::system_message_text(13), std::string("The data is invalid."));
  EXPECT_EQ(tq::win32::system_message_text(0xC0000005u), nullptr);
  // Codes without a text are skipped, so gaps in the range are fine.
  for (std::uint32_t code = 0; code < 5000; ++code) {
    if (const char* text = tq::win32::system_message_text(code)) {
      EXPECT_EQ(std::strchr(text, '\n'), nullptr) << code;
    }
  }
}
