#pragma once

#include <cstdint>
#include <string>

#include "commands/VkrMacroCommand.h"
#include "sextant/CMacroPropertyIF.h"

// What vfCheckArgCount answers for a count outside its range.
inline constexpr std::uint32_t kBadArgCount = 0xFFFFFFFF;
inline constexpr int kMaxSlaveAddress = 0xFF;
// The largest channel mask the exposure and focus commands take.
inline constexpr std::uint32_t kMaxChannelMask = 0xFFFF;

// The file argument at `position`, made absolute against the macro's
// folder. False when it is no text (the engine's message) or empty
// (`emptyMessage`).
bool ReadFileArgument(CMacroPropertyIF* call, std::uint32_t position, const char* emptyMessage, std::string& path);

// The integer argument at `position` when the call has it (`count`
// arguments), else `value` stays; min >= max checks no range.
bool ReadOptionalInt(CMacroPropertyIF* call, std::uint32_t count, std::uint32_t position, std::uint32_t min,
                     std::uint32_t max, int& value);

// The upper address word of registers sent to the channels of a non-zero
// mask: the channel's own for one channel, else the word that the board's
// channel selection spreads to several.
std::uint16_t ChannelsHighAddress(std::uint32_t mask);
