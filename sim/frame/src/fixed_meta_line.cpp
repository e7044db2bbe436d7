/*
 * Writes 40 words into a part at a start and stride that depend on the kind, leaving the bytes
 * between them untouched.
 */
#include "sim/frame/fixed_meta_line.h"

#include <stdexcept>
#include <string>

namespace sim::frame {
namespace {

struct packing {
  std::size_t start;
  std::size_t stride;
  int third_byte;  // 0: none; 1: word bits 13-15 in its bits 0-2; 2: in its bits 5-7
};

constexpr packing packings[] = {{15, 12, 1}, {15, 12, 2}, {10, 8, 0}, {6, 8, 0}, {9, 12, 2}};

}  // namespace

void write_fixed_meta_line(std::uint32_t kind, const std::array<std::uint16_t, 40>& words,
                           std::span<std::uint8_t> part)
{
  if (kind > 4) {
    throw std::invalid_argument("unknown meta line kind " + std::to_string(kind));
  }
  const packing& p = packings[kind];
  // The end of word 39, checked before anything is written: kind 0 needs 15 + 39 * 12 + 3 = 486
  // bytes.
  const std::size_t needed = p.start + 39 * p.stride + (p.third_byte == 0 ? 2 : 3);
  if (part.size() < needed) {
    throw std::invalid_argument("part of " + std::to_string(part.size()) + " bytes is too short for a meta line");
  }
  for (std::size_t i = 0; i < words.size(); ++i) {
    std::uint8_t* b = part.data() + p.start + i * p.stride;
    const std::uint16_t w = words[i];
    b[0] = static_cast<std::uint8_t>(w);
    if (p.third_byte == 0) {
      b[1] = static_cast<std::uint8_t>(w >> 8);
      continue;
    }
    // Word 0xABCD becomes CD 0B 05 for kind 0 and CD 0B A0 for kind 1.
    b[1] = static_cast<std::uint8_t>((w >> 8) & 0x1F);
    const std::uint8_t high = static_cast<std::uint8_t>(w >> 13);
    b[2] = p.third_byte == 1 ? high : static_cast<std::uint8_t>(high << 5);
  }
}

}  // namespace sim::frame
