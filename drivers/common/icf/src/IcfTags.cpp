/*
 * Applies header tags, one per call, to an icf file's record or to one of its channels.
 * `ApplyIcfTag` looks the tag up in a fixed table, checks it against the current section and hands
 * the value to the tag's handler. The calls are linked through `IcfHeaderState`: "Activate
 * channel" creates the channel array and its names, and later channel tags find their entry by
 * those names, so it has to come before them. Handlers log most bad values and return a status,
 * leaving the field as it was.
 */
#include "IcfTags.h"

#include <cerrno>
#include <initializer_list>
#include <new>
#include <optional>
#include <string_view>

#include "IcfLog.h"
#include "IcfText.h"
#include "oniutil/log.h"
#include "tq/win32/numbers.h"

namespace {

// The mode tag gives only size and rate, so every mode made here gets this format.
constexpr OniPixelFormat kModePixelFormat = ONI_PIXEL_FORMAT_GRAY16;

enum class Scope
{
    kAny,  // accepted and ignored
    kBoard,
    kChannel,
    kBoardOrChannel
};

// The record at board level, else the addressed channel.
struct Target
{
    ZvDeviceInfo_t& record;
    // Null at board level. For other sections `ApplyIcfTag` calls a handler only once this is set,
    // which is why handlers of `kChannel` tags use it without a check.
    ZvChannelInfo_t* channel;
};

using Handler = IcfStatus (*)(IcfHeaderState&, Target, std::string_view);

struct KeyValue
{
    const char* keyword;
    std::int32_t* number;
};

// The value's comma-separated fields "keyword=number": at least one field per
// keyword, each keyword's number read (0 when absent).
IcfStatus ReadKeyValues(std::string_view value, std::initializer_list<KeyValue> keys)
{
    const std::vector<std::string> fields = SplitFields(value, ',');
    bool read = fields.size() >= keys.size();
    // The first keyword that fails stops the reading of the rest. Numbers read before it stay
    // written, so callers must return on a bad status before using them.
    for (const KeyValue& key : keys) read = read && FindKeyValue(fields, key.keyword, key.number) == icf_status::kOk;
    if (read) return icf_status::kOk;
    xnLogWarning(kIcfLogMask, "Invalid format : '%s'", std::string(value).c_str());
    return icf_status::kBadArgument;
}

void SetDefaults(ZvChannelInfo_t& channel)
{
    // The array comes from a plain `new[]`, which leaves its bytes unset; this clears them all,
    // `has_mode` included, before the defaults go in.
    channel = ZvChannelInfo_t{};
    CopyIcfText(channel.sensor_type, "Undefined");
    CopyIcfText(channel.pixel_format, "RAW12");
    CopyIcfText(channel.color_pattern, "UNDEFINED");
    channel.address_width = 16;
    channel.hiaddress = 0x2100;
}

IcfStatus Description(IcfHeaderState&, Target target, std::string_view value)
{
    CopyIcfText(target.record.description, TrimBlanks(value));
    return icf_status::kOk;
}

IcfStatus ActivateChannel(IcfHeaderState& state, Target target, std::string_view value)
{
    std::vector<std::string> names = SplitFields(value, ',');
    std::unique_ptr<ZvChannelInfo_t[]> channels;
    if (!names.empty()) {
        // The nothrow form reports failure as null. Nothing in the record or state has changed at
        // that point, so an earlier channel array stays in use.
        channels.reset(new (std::nothrow) ZvChannelInfo_t[names.size()]);
        if (!channels) {
            xnLogError(kIcfLogMask, "Failed to allocate memory");
            return icf_status::kAllocationFailed;
        }
        for (std::size_t i = 0; i < names.size(); ++i) SetDefaults(channels[i]);
    }
    target.record.channel_count = static_cast<std::uint32_t>(names.size());
    // The record only borrows the array and `state` owns it. The pointer has to be taken before
    // the move below, which leaves `channels` null. An empty name list gives a count of 0 and a
    // null pointer.
    target.record.channels = channels.get();
    state.channels = std::move(channels);  // a second "Activate channel" frees the first array
    state.channelNames = std::move(names);
    return icf_status::kOk;
}

IcfStatus ModeInformation(IcfHeaderState&, Target target, std::string_view value)
{
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t fps = 0;
    const IcfStatus status = ReadKeyValues(value, {{"w", &width}, {"h", &height}, {"fps", &fps}});
    if (status != icf_status::kOk) return status;
    // A mode is stored whole or not at all: "w=1280,h=0,fps=30" is refused and an earlier mode
    // stays.
    if (width < 1 || height < 1 || fps < 1) {
        xnLogWarning(kIcfLogMask, "Invalid param(out of range) : w=%d h=%d fps=%d", width, height, fps);
        return icf_status::kBadArgument;
    }
    const OniVideoMode mode{kModePixelFormat, width, height, fps};
    if (target.channel != nullptr) {
        target.channel->has_mode = 1;
        target.channel->mode = mode;
    } else {
        target.record.has_mode = 1;
        target.record.mode = mode;
    }
    return icf_status::kOk;
}

IcfStatus ColorPattern(IcfHeaderState&, Target target, std::string_view value)
{
    CopyIcfText(target.channel != nullptr ? target.channel->color_pattern : target.record.color_pattern,
                TrimBlanks(value));
    return icf_status::kOk;
}

IcfStatus AlignmentSize(IcfHeaderState&, Target target, std::string_view value)
{
    std::int32_t line = 0;
    std::int32_t frame = 0;
    const IcfStatus status = ReadKeyValues(value, {{"line", &line}, {"frame", &frame}});
    if (status != icf_status::kOk) return status;
    if (line == 32 && frame == 256) {
        target.record.alignment = 1;
    } else {
        // 64 with 512 is the known size that means 0. Any other pair, such as 32 with 512, is
        // logged but also gives 0 and still counts as success.
        if (line != 64 || frame != 512) xnLogWarning(kIcfLogMask, "Unknown size : '%s'", std::string(value).c_str());
        target.record.alignment = 0;
    }
    return icf_status::kOk;
}

IcfStatus SensorType(IcfHeaderState&, Target target, std::string_view value)
{
    CopyIcfText(target.channel->sensor_type, TrimBlanks(value));
    return icf_status::kOk;
}

IcfStatus PixelFormat(IcfHeaderState&, Target target, std::string_view value)
{
    CopyIcfText(target.channel->pixel_format, TrimBlanks(value));
    return icf_status::kOk;
}

// An unsigned number of at most 32 bits, base from its prefix; text without
// digits or a larger value is logged as the exception it is.
std::optional<std::uint32_t> ReadChannelNumber(std::string_view text)
{
    // A view need not end in a zero, which the number reader relies on, hence the copy.
    const std::string trimmed(TrimBlanks(text));
    char* end = nullptr;
    // Cleared because ERANGE is tested afterwards, and a value left from an earlier call would
    // reject a good number.
    errno = 0;
    const std::uint32_t number = tq::win32::strtoul32(trimmed.c_str(), &end, 0);
    // Only a text with no number at its start is refused; characters after the digits are not
    // checked.
    if (end == trimmed.c_str()) {
        xnLogWarning(kIcfLogMask, "exception : %s", ("no number in '" + trimmed + "'").c_str());
        return std::nullopt;
    }
    if (errno == ERANGE) {
        xnLogWarning(kIcfLogMask, "exception : %s", ("'" + trimmed + "' does not fit 32 bits").c_str());
        return std::nullopt;
    }
    return number;
}

// The channel's fields are packed: assigned, never bound to a reference.
IcfStatus SensorAddressWidth(IcfHeaderState&, Target target, std::string_view value)
{
    // "8bit" and "8" both mean 8: the text before the last "bit".
    const std::optional<std::uint32_t> width = ReadChannelNumber(value.substr(0, value.rfind("bit")));
    // On failure the channel keeps its width, which is 16 unless an earlier tag changed it.
    if (!width) return icf_status::kBadArgument;
    target.channel->address_width = *width;
    return icf_status::kOk;
}

IcfStatus SensorHiAddress(IcfHeaderState&, Target target, std::string_view value)
{
    const std::optional<std::uint32_t> address = ReadChannelNumber(value);
    if (!address) return icf_status::kBadArgument;
    target.channel->hiaddress = *address;
    return icf_status::kOk;
}

struct Tag
{
    std::string_view name;
    Scope scope;
    Handler handler;
};

// Names must match the file's tags exactly, including case. A handler that uses `target.channel`
// without a null check must be listed as `kChannel`, and a null handler marks a tag that is
// accepted without effect.
constexpr Tag kTags[] = {
    {"Last update", Scope::kAny, nullptr},
    {"File ver.", Scope::kAny, nullptr},
    {"Description", Scope::kBoard, Description},
    {"Support board", Scope::kAny, nullptr},
    {"Architecture", Scope::kAny, nullptr},
    {"FPGA ver.", Scope::kAny, nullptr},
    {"Activate channel", Scope::kBoard, ActivateChannel},
    {"Mode information", Scope::kBoardOrChannel, ModeInformation},
    {"Color pattern", Scope::kBoardOrChannel, ColorPattern},
    {"Alignment size", Scope::kBoard, AlignmentSize},
    {"Sensor type", Scope::kChannel, SensorType},
    {"Pixel format", Scope::kChannel, PixelFormat},
    {"Sensor address width", Scope::kChannel, SensorAddressWidth},
    {"Sensor HiAddress", Scope::kChannel, SensorHiAddress},
    {"MIPI lane", Scope::kAny, nullptr},
};

const Tag* FindTag(std::string_view name)
{
    for (const Tag& tag : kTags) {
        if (name == tag.name) return &tag;
    }
    return nullptr;
}

// The activated channel the section names, or null.
ZvChannelInfo_t* SectionChannel(const IcfHeaderState& state)
{
    // The analyzer keeps channel names from one file to the next, so a name may match while this
    // record has no channels yet. The comparison with `channel_count` then gives null instead of
    // indexing a null array.
    const int index = ChannelIndexOf(state.channelNames, state.section);
    return index >= 0 && static_cast<std::uint32_t>(index) < state.record.channel_count ? &state.record.channels[index]
                                                                                        : nullptr;
}

}  // namespace

int ChannelIndexOf(const std::vector<std::string>& channelNames, std::string_view section)
{
    for (std::size_t i = 0; i < channelNames.size(); ++i) {
        // With a name listed twice the first index wins, so the second channel of that name keeps
        // its defaults.
        if (channelNames[i] == section) return static_cast<int>(i);
    }
    return -1;
}

IcfStatus ApplyIcfTag(IcfHeaderState& state, std::string_view tag, std::string_view value)
{
    const Tag* found = FindTag(tag);
    // Comes before the scope check, so unknown and ignored tags are accepted in any section.
    if (found == nullptr || found->handler == nullptr) return icf_status::kOk;
    const bool boardLevel = state.section == kBoardSection;
    // "Sensor type" in the board section or "Description" in a channel section is an error, even
    // when that section names no activated channel.
    if ((found->scope == Scope::kBoard && !boardLevel) || (found->scope == Scope::kChannel && boardLevel)) {
        return icf_status::kBadArgument;
    }
    Target target{state.record, nullptr};
    if (!boardLevel) {
        target.channel = SectionChannel(state);
        // Tags of a channel that was not activated are skipped without an error.
        if (target.channel == nullptr) return icf_status::kOk;
    }
    return found->handler(state, target, value);
}
