#pragma once

#include <OniCTypes.h>

#include <cstddef>
#include <cstdint>

// The records of analysed icf file headers. Byte-packed: the drivers read
// their fields at fixed offsets.
inline constexpr std::size_t kIcfTextSize = 256;

#pragma pack(push, 1)

// One channel of an icf file, as "Activate channel" makes it and the channel
// tags fill it.
struct ZvChannelInfo_t
{
    char sensor_type[kIcfTextSize];
    std::uint8_t has_mode;
    OniVideoMode mode;
    char pixel_format[kIcfTextSize];
    char color_pattern[kIcfTextSize];
    std::uint32_t address_width;
    std::uint32_t hiaddress;
};

// One icf file's header. `channels` holds `channel_count` entries and belongs
// to the analyzer that made the record.
struct ZvDeviceInfo_t
{
    // Path from the board folder name on, '/'-separated ("VKR210/sub/b.icf").
    char name[kIcfTextSize];
    char description[kIcfTextSize];
    std::uint8_t has_mode;
    OniVideoMode mode;
    char color_pattern[kIcfTextSize];
    // 1: 16-word line headers with 128-word channel alignment; 0 otherwise.
    std::uint32_t alignment;
    std::uint32_t channel_count;
    ZvChannelInfo_t* channels;
};

#pragma pack(pop)

static_assert(sizeof(ZvDeviceInfo_t) == 801);
static_assert(offsetof(ZvDeviceInfo_t, mode) == 513 && offsetof(ZvDeviceInfo_t, alignment) == 785);
static_assert(sizeof(ZvChannelInfo_t) == 793);
