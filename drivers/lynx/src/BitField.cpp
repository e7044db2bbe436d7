/*
 * Builds masks for bit fields and writes a field by reading the register bytes it touches, merging
 * the new bits and writing the same bytes back, lowest address first.
 */
#include "lynx/BitField.h"

namespace lynx {

std::uint32_t FieldMask(unsigned start, unsigned count)
{
    if (start >= 64 || count == 0) {
        return 0;
    }
    // In 64 bits a count of 32 still shifts validly; start 4 and count 3 give 7 << 4 = 0x70.
    const std::uint64_t bits = count >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << count) - 1;
    return static_cast<std::uint32_t>(bits << start);
}

BitFieldWrite WriteBitField(const ByteRegisters& registers, std::uint16_t address, unsigned startBit, unsigned endBit,
                            std::uint32_t mask, std::uint32_t value)
{
    const unsigned first = startBit / 8;
    const unsigned last = endBit / 8;
    std::uint32_t old = 0;
    // Byte j supplies bits 8*j and up, so endBit must stay below 32.
    for (unsigned j = first; j <= last; ++j) {
        const auto at = static_cast<std::uint16_t>(address + j);
        std::uint8_t byte = 0;
        if (!registers.read(at, &byte)) {
            return {BitFieldWrite::Outcome::ReadFailed, at, 0};
        }
        old |= std::uint32_t{byte} << (8 * j);
    }
    const auto shifted = static_cast<std::uint32_t>(std::uint64_t{value} << startBit);
    // Mask 0x70, old 0x8F and value 5 at bit 4 merge to 0xDF.
    const std::uint32_t merged = (shifted & mask) | (old & ~mask);
    for (unsigned i = first; i <= last; ++i) {
        const auto at = static_cast<std::uint16_t>(address + i);
        const auto byte = static_cast<std::uint8_t>(merged >> (8 * i));
        if (!registers.write(at, byte)) {
            return {BitFieldWrite::Outcome::WriteFailed, at, byte};
        }
    }
    return {};
}

}  // namespace lynx
