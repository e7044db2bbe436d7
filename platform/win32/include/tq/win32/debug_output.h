#pragma once

// The debugger output of Windows. There only an attached debugger sees the
// text, so a user never does; here it goes to standard error while the
// environment variable TQ_DEBUG_OUTPUT is set (to anything) and is dropped
// otherwise, so no program prints driver traces unasked.
namespace tq::win32 {

// Writes `text` as given (no line end added); a null text writes nothing.
void OutputDebugStringA(const char* text);

}  // namespace tq::win32
