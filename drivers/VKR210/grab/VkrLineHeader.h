#pragma once

#include <cstdint>

// The line header that starts every line of a multi-channel frame's pixel
// area (16-bit words): four sync words, field A and B with bits 23..16 of the
// payload length, bits 15..0 of the length, and a 32-bit number (the frame
// number in a channel's first line). The payload follows; the low 6 bits of
// its first word are the packet data type.
struct VkrLineHeader
{
    static constexpr std::uint32_t kWords = 8;
    static constexpr std::uint32_t kSyncWords = 4;
    static constexpr std::uint16_t kFirstLineSync[kSyncWords] = {0xFFFF, 0xF0F0, 0xF0F0, 0xFFFF};
    static constexpr std::uint16_t kFollowingLineSync[kSyncWords] = {0xFFFF, 0x0F0F, 0x0F0F, 0xFFFF};
    // Packet framing: words before and after the data of a framed payload.
    static constexpr std::uint32_t kFramingLeadingWords = 4;
    static constexpr std::uint32_t kFramingWords = 6;

    std::uint8_t fieldA = 0;
    std::uint8_t fieldB = 0;
    std::uint32_t length = 0;  // payload words
    std::uint32_t number = 0;

    // The four words that follow the sync words.
    static VkrLineHeader Decode(const std::uint16_t* fields)
    {
        VkrLineHeader header;
        header.fieldA = static_cast<std::uint8_t>(fields[0] >> 12);
        header.fieldB = static_cast<std::uint8_t>((fields[0] >> 8) & 0x0F);
        header.length = (std::uint32_t{fields[0]} & 0xFFu) << 16 | fields[1];
        header.number = std::uint32_t{fields[2]} << 16 | fields[3];
        return header;
    }

    // A frame-start or frame-end packet without image data.
    static bool IsShortPacket(std::uint32_t length, std::uint16_t firstPayloadWord)
    {
        const unsigned dataType = firstPayloadWord & 0x3F;
        return (length == 4 && dataType < 2) || (length == 6 && dataType == 1);
    }
};
