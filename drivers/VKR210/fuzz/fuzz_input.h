#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// How a fuzz input of the line-header target is read: a block of the
// parameters, then the words of a frame's pixel area (little-endian).
struct LineHeaderFuzzInput
{
    static constexpr std::size_t kParameterBytes = 13;

    int maxChannels = 0;  // 0..299: past the 256 the check accepts
    bool stripHeader = false;
    bool stripFraming = false;
    int headerKind = 0;
    int offsetX = 0;  // signed
    int offsetY = 0;
    std::uint16_t mask = 0xFFFF;
    int outWidth = 0;  // 0..511
    int outHeight = 0;
    std::vector<std::uint16_t> words;  // exactly as many as the input holds

    static LineHeaderFuzzInput Read(const std::uint8_t* data, std::size_t size);
    // The bytes Read takes back to this input.
    std::vector<std::uint8_t> Bytes() const;
};
