/*
 * Computes slot numbers from a target kind and channel mask, without any state.
 */
#include "commands/info_slots.h"

#include <bit>

std::uint32_t ChannelInfoSlot(std::uint32_t kind, std::uint32_t mask, std::uint32_t channelCount)
{
    // With four channels kind 2 starts at slot 5: mask 4 gives 7, mask 6 gives 9.
    const std::uint32_t first = kind == 1 ? 0 : channelCount + 1;
    switch (std::popcount(mask)) {
    case 0: return first;
    case 1: return first + static_cast<std::uint32_t>(std::countr_zero(mask));
    default: return first + channelCount;
    }
}

std::int32_t NamedInfoSlot(std::int32_t found, std::uint32_t firstNamedSlot)
{
    const auto first = static_cast<std::int32_t>(firstNamedSlot);
    return found > first ? found : first;
}
