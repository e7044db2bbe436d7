/*
 * Copies the header fields from fixed offsets of a raw block, using memcpy because the block need
 * not be aligned, and checks the signature.
 */
#include <cstring>

#include "lynx/Grabber.h"

LynxFrameHeader LynxFrameHeader::Parse(const std::uint8_t* block)
{
    LynxFrameHeader header{};
    std::memcpy(&header.FrameSize, block, sizeof header.FrameSize);
    std::memcpy(&header.lineBytes, block + 4, sizeof header.lineBytes);
    std::memcpy(header.noUsed, block + 12, sizeof header.noUsed);
    return header;
}

bool LynxFrameHeader::HasSignature() const
{
    return std::memcmp(noUsed, "LYNX", sizeof noUsed) == 0;
}
