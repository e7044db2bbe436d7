#pragma once

// The process code page, as far as the macro engine asks about it
// (IsDBCSLeadByte).
// By default no byte is a lead byte (a single-byte code page). Tests may
// select a double-byte test code page whose lead bytes are 0x81-0x9F and
// 0xE0-0xFC. The switch is atomic and may be flipped while other threads read.
namespace tq::win32 {

bool IsLeadByte(unsigned char byte);

// Test-only: on selects the double-byte test code page, off the default.
void set_double_byte_test_code_page(bool on);

}  // namespace tq::win32
