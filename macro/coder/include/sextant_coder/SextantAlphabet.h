#pragma once

#include <array>
#include <cstdint>

// The engine's own Base64 variant: A-Z a-z 0-9 + - with '.' as the pad.
// Encoded text written with any other table is unreadable on purpose.
namespace sextant_coder {

inline constexpr char kPadSymbol = '.';
inline constexpr unsigned char kNotSymbol = 0xFF;  // any table entry >= 127 marks a non-symbol

// The 64 symbols, value 0 first.
extern const std::array<char, 64> kSymbols;

// Symbol value of each byte (0-63), or kNotSymbol.
extern const std::array<unsigned char, 256> kDecodeTable;

}  // namespace sextant_coder
