/*
 * Turns a line into symbols by packing three inverted bytes at a time into a 24-bit group and
 * cutting it into four 6-bit indexes; an empty line gives an empty string.
 */
#include "sextant_coder/LineEncoder.h"

#include <cstdint>

#include "sextant_coder/SextantAlphabet.h"

namespace sextant_coder {

std::string EncodeLine(std::string_view line) {
  std::string out;
  out.reserve((line.size() + 2) / 3 * 4);
  for (std::size_t pos = 0; pos < line.size(); pos += 3) {
    const std::size_t count = line.size() - pos < 3 ? line.size() - pos : 3;
    std::uint32_t group = 0;
    for (std::size_t i = 0; i < 3; ++i) {
      // Missing bytes are plain zero, not inverted: "A" (0x41) becomes 0xBE0000, indexes 47 and
      // 32, so "vg..".
      const auto byte = i < count ? static_cast<unsigned char>(~static_cast<unsigned char>(line[pos + i])) : 0u;
      group = (group << 8) | byte;
    }
    out += kSymbols[(group >> 18) & 0x3F];
    out += kSymbols[(group >> 12) & 0x3F];
    out += count > 1 ? kSymbols[(group >> 6) & 0x3F] : kPadSymbol;
    out += count > 2 ? kSymbols[group & 0x3F] : kPadSymbol;
  }
  return out;
}

}  // namespace sextant_coder
