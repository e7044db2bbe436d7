#pragma once

#include <cstdint>

// The English (language 1033) texts Windows' FormatMessage gives for the
// Win32 codes our libraries can meet, without the final line break.
namespace tq::win32 {

// Null when the table has no text for `code`.
const char* system_message_text(std::uint32_t code);

}  // namespace tq::win32
