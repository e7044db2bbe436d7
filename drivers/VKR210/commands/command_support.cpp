/*
 * Argument and address helpers for the commands: a resolved file path, an optional integer and the
 * high address word for a channel mask.
 */
#include "commands/command_support.h"

#include <bit>

#include "config/VkrBoardConfig.h"

bool ReadFileArgument(CMacroPropertyIF* call, std::uint32_t position, const char* emptyMessage, std::string& path)
{
    const char* text = call->vfGetArgString(position);
    if (text == nullptr) return false;
    const char* resolved = *text != '\0' ? call->vfResolveMacroPath(text) : nullptr;
    if (resolved == nullptr) return Fail(call, emptyMessage);
    path = resolved;
    return true;
}

bool ReadOptionalInt(CMacroPropertyIF* call, std::uint32_t count, std::uint32_t position, std::uint32_t min,
                     std::uint32_t max, int& value)
{
    // kBadArgCount exceeds every position, so callers must rule it out before calling.
    return count <= position || call->vfGetArgInt(position, min, max, &value);
}

std::uint16_t ChannelsHighAddress(std::uint32_t mask)
{
    constexpr std::uint16_t kSeveralChannels = 0x2800;
    if (std::popcount(mask) > 1) return kSeveralChannels;
    // Mask 4 has its lowest set bit at 2 and gives channel 2's byte in the high half; mask 5 has
    // two bits and took 0x2800 above.
    return static_cast<std::uint16_t>(VkrBoardConfig::ChannelByte(static_cast<std::uint32_t>(std::countr_zero(mask))) << 8);
}
