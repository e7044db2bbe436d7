/*
 * Holds the two directions of the symbol mapping: value to character for encoding, and a
 * byte-indexed table, built by a constexpr function, for decoding.
 */
#include "sextant_coder/SextantAlphabet.h"

namespace sextant_coder {

const std::array<char, 64> kSymbols = {
    'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J', 'K', 'L', 'M', 'N', 'O', 'P',
    'Q', 'R', 'S', 'T', 'U', 'V', 'W', 'X', 'Y', 'Z', 'a', 'b', 'c', 'd', 'e', 'f',
    'g', 'h', 'i', 'j', 'k', 'l', 'm', 'n', 'o', 'p', 'q', 'r', 's', 't', 'u', 'v',
    'w', 'x', 'y', 'z', '0', '1', '2', '3', '4', '5', '6', '7', '8', '9', '+', '-'};

namespace {
constexpr std::array<unsigned char, 256> MakeDecodeTable() {
  std::array<unsigned char, 256> table{};
  // Filled first, since a zero left in place would read as the symbol 'A'.
  for (auto& entry : table) entry = kNotSymbol;
  // Must keep the order of kSymbols, or encoded text decodes to other bytes.
  const char symbols[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+-";
  for (unsigned value = 0; value < 64; ++value) table[static_cast<unsigned char>(symbols[value])] = static_cast<unsigned char>(value);
  return table;
}
}  // namespace

const std::array<unsigned char, 256> kDecodeTable = MakeDecodeTable();

}  // namespace sextant_coder
