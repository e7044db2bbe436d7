#pragma once

#include <cstdint>

// Windows number behaviour: `long` is 32 bits on Windows and the code ported
// from there relies on it (saturation at the 32-bit limits, ERANGE). Linux's
// 64-bit `long` must never reach a caller, so every such integer parse goes
// through here.
namespace tq::win32 {

// Like MSVC strtol: skips leading white space, optional sign, base 0/16 accept
// "0x". Overflow saturates at INT32_MIN/INT32_MAX and sets errno = ERANGE.
// `end` (may be null) receives the first unparsed character, or `text` when
// no digits were read.
std::int32_t strtol32(const char* text, char** end, int base);

// Like MSVC strtoul: overflow gives 0xFFFFFFFF and errno = ERANGE; a leading
// minus negates modulo 2^32 ("-1" -> 0xFFFFFFFF).
std::uint32_t strtoul32(const char* text, char** end, int base);

// Like MSVC atoi: decimal, saturating at the int32 limits, 0 when there are no
// digits or `text` is null.
std::int32_t atoi32(const char* text);

// Truncation toward zero; NaN, +-inf and values outside int32 give INT32_MIN
// (what x64 cvttsd2si gives) instead of undefined behaviour.
std::int32_t to_int32_or_min(double value);

}  // namespace tq::win32
