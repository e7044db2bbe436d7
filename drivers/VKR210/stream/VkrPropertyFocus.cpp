/*
 * Reads, moves and bounds the focus of the channel named in the caller's record, under the device
 * lock. The reads check the channel's focus file first and then ask the input panel, while a set
 * goes straight to the register access. Maximum and minimum share GetLimit. Results go back into
 * the position field of the same record that named the channel.
 */
#include "stream/VkrPropertyFocus.h"

#include <cstring>
#include <mutex>

#include "access/RegisterAccess.h"
#include "panel/CDialogInput.h"
#include "vocabulary/capture_records.h"

namespace {

FocusValueParam Read(const void* data)
{
    FocusValueParam param;
    std::memcpy(&param, data, sizeof(param));
    return param;
}

// Touches only the position bytes, so the channel in the record survives the read.
void WritePosition(void* data, std::int32_t position)
{
    std::memcpy(static_cast<char*>(data) + offsetof(FocusValueParam, position), &position, sizeof(position));
}

}  // namespace

VkrPropertyFocus::VkrPropertyFocus(RegisterAccess& access, const VkrBoardConfig& config)
    : VkrProperty(sizeof(FocusValueParam), config.logMasks.property), access_(access)
{
}

OniStatus VkrPropertyFocus::DoGetValue(void* data)
{
    const FocusValueParam param = Read(data);
    std::lock_guard lock(access_.DeviceLock());
    // A nonzero result is passed on as the status before the panel is even fetched.
    const int status = access_.CheckFocusFile(param.channel);
    if (status != 0) return static_cast<OniStatus>(status);
    CDialogInput* panel = access_.GetDialogInput();
    std::uint32_t position = 0;
    if (panel == nullptr || !panel->GetCurrentFocusPosition(static_cast<std::uint32_t>(param.channel), &position)) {
        return ONI_STATUS_ERROR;
    }
    // The panel counts this position as unsigned, the record holds a signed 32-bit field, hence
    // the cast.
    WritePosition(data, static_cast<std::int32_t>(position));
    return ONI_STATUS_OK;
}

OniStatus VkrPropertyFocus::DoSetValue(const void* data)
{
    const FocusValueParam param = Read(data);
    std::lock_guard lock(access_.DeviceLock());
    // The register access decides the outcome alone: its result is the status returned.
    return static_cast<OniStatus>(access_.SetFocusPosition(param.channel, param.position));
}

OniStatus VkrPropertyFocus::GetLimit(void* data, Limit limit)
{
    const FocusValueParam param = Read(data);
    std::lock_guard lock(access_.DeviceLock());
    const int status = access_.CheckFocusFile(param.channel);
    if (status != 0) return static_cast<OniStatus>(status);
    CDialogInput* panel = access_.GetDialogInput();
    int position = 0;
    // A null panel short-circuits to false, so neither limit method is called without one, and the
    // record stays unwritten.
    const bool read = panel != nullptr && (limit == Limit::Max ? panel->GetFocusMaxPosition(param.channel, &position)
                                                               : panel->GetFocusMinPosition(param.channel, &position));
    if (!read) return ONI_STATUS_ERROR;
    WritePosition(data, position);
    return ONI_STATUS_OK;
}

OniStatus VkrPropertyFocus::DoGetMax(void* data)
{
    return GetLimit(data, Limit::Max);
}

OniStatus VkrPropertyFocus::DoGetMin(void* data)
{
    return GetLimit(data, Limit::Min);
}
