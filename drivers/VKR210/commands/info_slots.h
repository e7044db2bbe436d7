#pragma once

#include <cstdint>

// The information slots of system.load_multi_info. Per target kind 1 and 2
// one slot per channel, then one for several channels: kind 1 from slot 0,
// kind 2 right after it, so that the kinds never meet. Named targets
// (kind 0) follow from the board's first named slot on (10 with four
// channels, 14 with six).

// The slot of a kind-1 or kind-2 load for the channels of `mask` (no
// channel: the kind's first slot).
std::uint32_t ChannelInfoSlot(std::uint32_t kind, std::uint32_t mask, std::uint32_t channelCount);

// The slot of a named target: the one the translator found when it lies
// above the first named slot, else the first named slot.
std::int32_t NamedInfoSlot(std::int32_t found, std::uint32_t firstNamedSlot);
