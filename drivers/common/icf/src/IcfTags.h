#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "icf/IcfStatus.h"
#include "icf/ZvDeviceInfo.h"

// What the tags of one icf header write to.
struct IcfHeaderState
{
    ZvDeviceInfo_t& record;
    std::unique_ptr<ZvChannelInfo_t[]>& channels;  // owns record.channels
    std::vector<std::string>& channelNames;
    // "Begin" (board level), a name on the channel name list, or "Unknown".
    std::string section;
};

inline constexpr const char* kBoardSection = "Begin";
inline constexpr const char* kUnknownSection = "Unknown";

// Index of a section name on the channel name list; -1 when not on it.
int ChannelIndexOf(const std::vector<std::string>& channelNames, std::string_view section);

// Applies one tag line of the header. A name outside the fifteen tags, or a
// tag that is accepted and ignored, gives 0. A board tag outside the board
// section or a channel tag in it gives 0x10015; channel tags (and "Mode
// information", "Color pattern") for a section that is no activated channel
// are ignored.
IcfStatus ApplyIcfTag(IcfHeaderState& state, std::string_view tag, std::string_view value);
