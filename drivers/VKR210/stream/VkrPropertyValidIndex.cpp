/*
 * Answers which indexes, channels or channel masks are available, chosen by the indexType the
 * caller puts in the list. GetValidIndex clears the result part of the list and takes the device
 * lock, then Fill maps the type to one of a few scans. The scans ask the panel for exposure
 * profiles or focus macros, the register access for the enabled mask, or the recording property
 * for recorded channels, and add their hits through Append.
 */
#include "stream/VkrPropertyValidIndex.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "access/RegisterAccess.h"
#include "oniutil/log.h"
#include "panel/CDialogInput.h"
#include "stream/VkrPropertyDeviceRec.h"
#include "vocabulary/capture_ids.h"
#include "vocabulary/capture_records.h"

namespace {

constexpr int kGainIndexes = 0x1001;
constexpr int kGainChannels = 0x1002;  // .. 0x1005: channels of index 0..3
constexpr int kExposureIndexes = 0x1101;
// The start of a range like the gain one: the index is added to it, so 0x1103 asks for the
// channels of exposure index 1.
constexpr int kExposureChannels = 0x1102;
constexpr int kFocusChannels = 0x1201;
constexpr int kEnabledMasks = 0x1301;
constexpr int kRecordedChannels = 0x1302;
constexpr int kRecordedChannelsToo = 0x1303;
constexpr int kGainTarget = 0;
constexpr int kExposureTarget = 1;

// Values beyond kValidIndexMax are dropped silently, which keeps the write inside the array.
void Append(ValidIndexList& list, int value)
{
    if (list.count < kValidIndexMax) list.index[list.count++] = value;
}

}  // namespace

VkrPropertyValidIndex::VkrPropertyValidIndex(RegisterAccess& access, const VkrPropertyDeviceRec* recording,
                                             const VkrBoardConfig& config)
    : VkrProperty(0, config.logMasks.property), access_(access), recording_(recording), config_(config)
{
}

OniStatus VkrPropertyValidIndex::GetValidIndex(void* data, int* size)
{
    const OniStatus status = CheckAtLeast(data, size, STREAM_PROPERTY_VALID_INDEX, config_.logMasks.property);
    if (status != ONI_STATUS_OK) return status;
    auto& list = *static_cast<ValidIndexList*>(data);
    list.count = 0;
    // Unused slots read -1, because 0 is a valid index and channel. The indexType is left alone,
    // as Fill still needs it.
    std::fill(std::begin(list.index), std::end(list.index), -1);
    std::lock_guard lock(access_.DeviceLock());
    if (!Fill(list)) {
        xnLogError(config_.logMasks.property, "Unknown index type");
        return ONI_STATUS_BAD_PARAMETER;
    }
    return ONI_STATUS_OK;
}

bool VkrPropertyValidIndex::Fill(ValidIndexList& list)
{
    CDialogInput* panel = access_.GetDialogInput();
    const auto channels = static_cast<int>(config_.channelCount);
    // Without a panel no profile is found, so the profile scans give an empty list, not an error.
    const auto hasProfile = [&](int target, int index, int channel) {
        return panel != nullptr && panel->HasExposureProfile(target, index, static_cast<std::uint32_t>(channel));
    };
    const auto indexesOf = [&](int target) {
        for (int index = 0; index < RegisterAccess::kExposureIndexCount; ++index) {
            for (int channel = 0; channel < channels; ++channel) {
                if (hasProfile(target, index, channel)) {
                    Append(list, index);
                    // One channel with a profile is enough; going on would list the same index
                    // once per channel.
                    break;
                }
            }
        }
    };
    const auto channelsOf = [&](int target, int index) {
        for (int channel = 0; channel < channels; ++channel) {
            if (hasProfile(target, index, channel)) Append(list, channel);
        }
    };
    const auto recordedChannels = [&] {
        // A board without a recording property counts as having nothing recorded.
        const std::uint32_t recorded = recording_ != nullptr ? recording_->GetRecordedChannels() : 0;
        for (int channel = 0; channel < channels; ++channel) {
            // Lists the channel's bit, not its number: a recorded mask of 5 gives the entries 1
            // and 4.
            if ((recorded >> channel & 1) != 0) Append(list, 1 << channel);
        }
    };

    const int type = list.indexType;
    const int lastIndex = RegisterAccess::kExposureIndexCount - 1;
    if (type == kGainIndexes) {
        indexesOf(kGainTarget);
    } else if (type >= kGainChannels && type <= kGainChannels + lastIndex) {
        channelsOf(kGainTarget, type - kGainChannels);
    } else if (type == kExposureIndexes) {
        indexesOf(kExposureTarget);
    } else if (type >= kExposureChannels && type <= kExposureChannels + lastIndex) {
        channelsOf(kExposureTarget, type - kExposureChannels);
    } else if (type == kFocusChannels) {
        for (int channel = 0; channel < channels; ++channel) {
            if (panel != nullptr && !panel->GetFocusMacro(static_cast<std::uint32_t>(channel)).IsEmpty()) {
                Append(list, channel);
            }
        }
    } else if (type == kEnabledMasks && config_.hasChannelMaskIndexTypes) {
        const std::uint32_t enabled = access_.GetSensorEnableMask();
        // Lists each nonempty combination of enabled channels in rising order. With 5 enabled and
        // 7 as the mask of all channels, the result is 1, 4 and 5; 3 fails because its bit 2 is
        // not enabled.
        for (std::uint32_t mask = 1; mask <= config_.allChannelMask; ++mask) {
            if ((mask & ~enabled) == 0) Append(list, static_cast<int>(mask));
        }
    } else if ((type == kRecordedChannels || type == kRecordedChannelsToo) && config_.hasChannelMaskIndexTypes) {
        recordedChannels();
    } else {
        // Reached for an unknown type, and for the mask types on a board whose configuration lacks
        // them. A known type with no hits returns true with a count of 0.
        return false;
    }
    return true;
}
