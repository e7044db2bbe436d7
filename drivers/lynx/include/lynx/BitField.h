#pragma once

#include <cstdint>
#include <functional>

// Writing a value into a bit field that spans one or more byte registers:
// read the bytes that hold the field, merge, write them back.
namespace lynx {

// Bits `start` to `start` + `count` - 1 set; bits above 31 fall away.
std::uint32_t FieldMask(unsigned start, unsigned count);

struct ByteRegisters
{
    std::function<bool(std::uint16_t address, std::uint8_t* data)> read;
    std::function<bool(std::uint16_t address, std::uint8_t data)> write;
};

struct BitFieldWrite
{
    enum class Outcome
    {
        Written,
        ReadFailed,
        WriteFailed
    };
    Outcome outcome = Outcome::Written;
    // The register that failed, and for a write the byte it was given.
    std::uint16_t address = 0;
    std::uint8_t value = 0;
};

// Bytes `startBit` / 8 to `endBit` / 8 from `address` on (endBit < 32). It
// stops at the first failure; bytes written before it stay written.
BitFieldWrite WriteBitField(const ByteRegisters& registers, std::uint16_t address, unsigned startBit, unsigned endBit,
                            std::uint32_t mask, std::uint32_t value);

}  // namespace lynx
