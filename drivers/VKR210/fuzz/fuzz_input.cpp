/*
 * Packs and unpacks one fuzz input, with Read and Bytes sharing a single little-endian layout, so
 * an offset changed in one must change in the other.
 */
#include "fuzz_input.h"

namespace {

std::uint16_t U16At(const std::uint8_t* data, std::size_t at)
{
    return static_cast<std::uint16_t>(data[at] | data[at + 1] << 8);
}

void PutU16(std::vector<std::uint8_t>& bytes, int value)
{
    bytes.push_back(static_cast<std::uint8_t>(value));
    bytes.push_back(static_cast<std::uint8_t>(value >> 8));
}

}  // namespace

LineHeaderFuzzInput LineHeaderFuzzInput::Read(const std::uint8_t* data, std::size_t size)
{
    LineHeaderFuzzInput input;
    // An input too short for the parameter block keeps the member defaults and has no words.
    if (size < kParameterBytes) return input;
    // The modulo folds every value into range: bytes 2C 01 are 300 and give 0.
    input.maxChannels = U16At(data, 0) % 300;
    input.stripHeader = (data[2] & 1) != 0;
    input.stripFraming = (data[2] & 2) != 0;
    input.headerKind = (data[2] >> 2) & 1;
    // The signed cast turns FF FF into -1 instead of 65535.
    input.offsetX = static_cast<std::int16_t>(U16At(data, 3));
    input.offsetY = static_cast<std::int16_t>(U16At(data, 5));
    input.mask = U16At(data, 7);
    input.outWidth = U16At(data, 9) % 512;
    input.outHeight = U16At(data, 11) % 512;
    // An odd last byte is dropped: 16 bytes give one word, from bytes 13 and 14.
    for (std::size_t at = kParameterBytes; at + 1 < size; at += 2) input.words.push_back(U16At(data, at));
    return input;
}

std::vector<std::uint8_t> LineHeaderFuzzInput::Bytes() const
{
    std::vector<std::uint8_t> bytes;
    PutU16(bytes, maxChannels);
    bytes.push_back(static_cast<std::uint8_t>((stripHeader ? 1 : 0) | (stripFraming ? 2 : 0) | headerKind << 2));
    PutU16(bytes, offsetX);
    PutU16(bytes, offsetY);
    PutU16(bytes, mask);
    PutU16(bytes, outWidth);
    PutU16(bytes, outHeight);
    for (const std::uint16_t word : words) PutU16(bytes, word);
    return bytes;
}
